#include "accessibility/SdBus.h"

#include <dlfcn.h>

#include <cstdio>

#include "base/SysUtils.h"

namespace platform::accessibility {

namespace {
bool Load(TSdBus& table) {
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s: accessibility is off: %s\n", ModuleFileName().c_str(), dlerror());
        return false;
    }
#define SIMPLEDEMO_SD_BUS_LOAD(name)                                                                          \
    table.name = reinterpret_cast<decltype(table.name)>(dlsym(library, #name));                              \
    if (table.name == nullptr) {                                                                             \
        std::fprintf(stderr, "%s: accessibility is off: libsystemd lacks %s\n", ModuleFileName().c_str(), #name); \
        return false;                                                                                        \
    }
    SIMPLEDEMO_SD_BUS_FUNCTIONS(SIMPLEDEMO_SD_BUS_LOAD)
#undef SIMPLEDEMO_SD_BUS_LOAD
    return true;
}
}  // namespace

const TSdBus* SdBus() {
    static TSdBus table;
    static const bool loaded = Load(table);
    return loaded ? &table : nullptr;
}

}  // namespace platform::accessibility
