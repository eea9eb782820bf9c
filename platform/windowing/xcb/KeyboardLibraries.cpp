/*
 * Fills each table of function pointers from a library opened at run time and hands out its
 * address only when the open and every bind succeeded. A caller therefore gets a complete table or
 * nullptr.
 */
#include "windowing/KeyboardLibraries.h"

#include <cstdio>

#include "base/SharedLibrary.h"
#include "base/SysUtils.h"

namespace platform::windowing {

namespace {

bool Complain(const char* what, const TSharedLibrary& library) {
    std::fprintf(stderr, "%s: %s: %s\n", ModuleFileName().c_str(), what, library.Error().c_str());
    return false;
}

bool Load(TXkbCommonX11& table) {
    TSharedLibrary x11;
#define SIMPLEDEMO_BIND_X11(name) &&x11.Bind(table.name, #name)
    // The list expands to one && chain after Open, so a single missing function refuses the whole
    // library.
    if (!(x11.Open("libxkbcommon-x11.so.0") SIMPLEDEMO_XKBCOMMON_X11_FUNCTIONS(SIMPLEDEMO_BIND_X11)))
        return Complain("keys will type nothing", x11);
#undef SIMPLEDEMO_BIND_X11
    return true;
}

bool Load(TImdkit& table) {
    TSharedLibrary library;
#define SIMPLEDEMO_BIND(name) &&library.Bind(table.name, #name)
    if (!(library.Open("libxcb-imdkit.so.1") SIMPLEDEMO_IMDKIT_FUNCTIONS(SIMPLEDEMO_BIND)))
        return Complain("keys go without the input method", library);
#undef SIMPLEDEMO_BIND
    return true;
}
}  // namespace

const TXkbCommonX11* XkbCommonX11() {
    static TXkbCommonX11 table;
    // The initializer fills the table declared above it and runs once, so a failure is remembered,
    // not retried.
    static const bool loaded = Load(table);
    return loaded ? &table : nullptr;
}

const TImdkit* Imdkit() {
    static TImdkit table;
    static const bool loaded = Load(table);
    return loaded ? &table : nullptr;
}

}  // namespace platform::windowing
