#include "windowing/DecorationPreload.h"

#include <dlfcn.h>

#include <system_error>
#include <thread>

namespace platform::windowing::wayland {
namespace {

// Joined at the latest when the program ends, so that no load is cut off midway.
struct TPreload {
    std::thread worker;
    ~TPreload() {
        if (worker.joinable()) worker.join();
    }
};
TPreload& Preload() {
    static TPreload preload;
    return preload;
}

void Load() {
    // libdecor's cairo plugin links fontconfig; loading it here first is no extra work. The
    // handle stays open, the library loaded for the plugin.
    void* fontconfig = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    if (fontconfig == nullptr) return;
    // Thread-safe, and what it reads (the configuration, the caches) is kept for the process.
    if (auto* init = reinterpret_cast<int (*)()>(dlsym(fontconfig, "FcInit"))) init();
}

}  // namespace

void StartDecorationPreload() {
    TPreload& preload = Preload();
    if (preload.worker.joinable()) return;
    try {
        preload.worker = std::thread(Load);
    } catch (const std::system_error&) {
        // No thread to be had: libdecor loads what it needs when it is first used.
    }
}

void WaitDecorationPreload() {
    TPreload& preload = Preload();
    if (preload.worker.joinable()) preload.worker.join();
}

}  // namespace platform::windowing::wayland
