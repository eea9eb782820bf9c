// The part as the program links it: the bridge itself (Bridge.cpp, AccessibleObjects.cpp,
// SdBus.cpp, TextAccess.cpp) is a module, libsimpledemo-accessibility.so, loaded at the first
// picture, when the bridge would start its search for the bus; until then nothing of it is mapped,
// and the program carries only this. The module calls back into the program's forms and controls
// through the symbols the program exports for it (ProgramSymbols.list). Where it cannot be loaded,
// one line says so and the program goes on without assistive technology.

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "base/Modules.h"
#include "base/SysUtils.h"
#include "forms/Accessibility.h"

namespace platform::accessibility {

namespace {

constexpr const char* kModuleName = "libsimpledemo-accessibility.so";
constexpr const char* kEntrySymbol = "simpledemo_accessibility_bridge";

TAccessibilityObserver* LoadBridge() {
    const std::string beside = ModuleBesideProgram(kModuleName);
    void* module = dlopen(beside.empty() ? kModuleName : beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    using TEntry = TAccessibilityObserver* (*)();
    const auto entry = module != nullptr ? reinterpret_cast<TEntry>(dlsym(module, kEntrySymbol)) : nullptr;
    if (entry == nullptr) {
        const char* why = dlerror();
        std::fprintf(stderr, "%s: accessibility: %s\n", ModuleFileName().c_str(), why != nullptr ? why : kModuleName);
        return nullptr;
    }
    return entry();
}

// Stands in for the bridge until the first picture, which loads it; what comes before that has
// nothing to tell, since the bridge starts only then.
class TBridgeLoader final : public TAccessibilityObserver {
public:
    void FormPainted(TForm& form) override {
        TAccessibilityObserver* bridge = LoadBridge();
        InstallAccessibilityObserver(bridge);
        if (bridge != nullptr) bridge->FormPainted(form);
    }
    void FocusChanged(TForm&) override {}
    void ControlChanged(TControl&) override {}
    void VisibilityChanged(TComponent&) override {}
    void Destroyed(TComponent&) override {}
};

TBridgeLoader loader;
struct TInstall {
    TInstall() { InstallAccessibilityObserver(&loader); }
    ~TInstall() {
        if (AccessibilityObserver() == &loader) InstallAccessibilityObserver(nullptr);
    }
} install;

}  // namespace

}  // namespace platform::accessibility
