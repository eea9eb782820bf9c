/*
 * Fills one static table of xkbcommon function pointers and hands out its address only if every
 * bind succeeded.
 */
#include "windowing/xkb/XkbCommon.h"

#include <cstdio>

#include "base/SharedLibrary.h"
#include "base/SysUtils.h"

namespace platform::windowing {

const TXkbCommon* XkbCommon() {
    static TXkbCommon table;
    static const bool loaded = [] {
        TSharedLibrary library;
// The leading && chains each name onto Open, so the first failure stops the rest and rejects the
// whole table.
#define SIMPLEDEMO_BIND(name) &&library.Bind(table.name, #name)
        if (library.Open("libxkbcommon.so.0") SIMPLEDEMO_XKBCOMMON_FUNCTIONS(SIMPLEDEMO_BIND)) return true;
#undef SIMPLEDEMO_BIND
        std::fprintf(stderr, "%s: keys will type nothing: %s\n", ModuleFileName().c_str(), library.Error().c_str());
        return false;
    }();
    return loaded ? &table : nullptr;
}

}  // namespace platform::windowing
