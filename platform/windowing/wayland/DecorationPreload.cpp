#include "windowing/DecorationPreload.h"

#include <dlfcn.h>

#include <atomic>
#include <system_error>
#include <thread>

namespace platform::windowing::wayland {
namespace {

// Joined at the latest when the program ends, so that no load is cut off midway.
struct TPreload {
    std::thread worker;
    std::atomic<bool> finished{false};
    ~TPreload() {
        if (worker.joinable()) worker.join();
    }
};
TPreload& Preload() {
    static TPreload preload;
    return preload;
}

void Load() {
    // Thread-safe, and what it reads (the configuration, the caches) is kept for the process.
    if (void* fontconfig = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
        if (auto* init = reinterpret_cast<int (*)()>(dlsym(fontconfig, "FcInit"))) init();
        dlclose(fontconfig);
    }
    Preload().finished.store(true, std::memory_order_release);
}

}  // namespace

void StartDecorationPreload() {
    TPreload& preload = Preload();
    if (preload.worker.joinable() || preload.finished.load(std::memory_order_acquire)) return;
    // Only a plugin that draws its title with pango reads fontconfig for the frame.
    void* pango = dlopen("libpangoft2-1.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (pango == nullptr) return;
    dlclose(pango);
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

void ReapDecorationPreload() {
    TPreload& preload = Preload();
    if (preload.worker.joinable() && preload.finished.load(std::memory_order_acquire)) preload.worker.join();
}

}  // namespace platform::windowing::wayland
