/*
 * Opens libsystemd at run time and binds its sd-bus functions into one table shared by all
 * callers.
 */
#include "accessibility/SdBus.h"

#include <cstdio>

#include "base/SharedLibrary.h"
#include "base/SysUtils.h"

namespace platform::accessibility {

namespace {
bool Load(TSdBus& table) {
    TSharedLibrary library;
#define SIMPLEDEMO_SD_BUS_LOAD(name) &&library.Bind(table.name, #name)
    // The macro adds one && Bind per function, so the first missing name fails the load.
    if (library.Open("libsystemd.so.0") SIMPLEDEMO_SD_BUS_FUNCTIONS(SIMPLEDEMO_SD_BUS_LOAD)) return true;
#undef SIMPLEDEMO_SD_BUS_LOAD
    std::fprintf(stderr, "%s: accessibility is off: %s\n", ModuleFileName().c_str(), library.Error().c_str());
    return false;
}
}  // namespace

const TSdBus* SdBus() {
    static TSdBus table;
    // Runs once; a failure is not retried.
    static const bool loaded = Load(table);
    return loaded ? &table : nullptr;
}

}  // namespace platform::accessibility
