// The seat's keyboard: the compositor's keymap (a file descriptor to map) into xkbcommon, its
// modifiers, keys to the focused top-level window, focus changes, and key repeat at the rate and
// delay the compositor gives, from a timer the loop's descriptor covers (Loop.cpp).

#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>

#include "windowing/xkb/KeyDecoder.h"
#include "windowing/Connection.h"
#include "windowing/Input.h"
#include "windowing/WaylandWindow.h"

namespace platform::windowing::wayland {

namespace {

struct TKeyboardState {
    wl_keyboard* keyboard = nullptr;
    TKeyDecoder decoder;
    wl_surface* focus = nullptr;
    // Repeat: 0 keys a second means none (wl_keyboard.repeat_info).
    int rate = 25, delay = 600;
    std::uint32_t repeating = 0;  // the keycode that repeats, 0 for none
    std::uint32_t repeatTime = 0;
    int timer = -1;
};

TKeyboardState& Keyboard() {
    static TKeyboardState state;
    return state;
}

TConnection& Wayland() { return TConnection::Instance(); }

void ArmRepeat(int delayMs, int intervalMs) {
    TKeyboardState& k = Keyboard();
    if (k.timer < 0) return;
    itimerspec spec{};
    spec.it_value = {delayMs / 1000, (delayMs % 1000) * 1000000L};
    spec.it_interval = {intervalMs / 1000, (intervalMs % 1000) * 1000000L};
    timerfd_settime(k.timer, 0, &spec, nullptr);
}

void StopRepeat() {
    TKeyboardState& k = Keyboard();
    k.repeating = 0;
    ArmRepeat(0, 0);
}

// Decodes now, in the state the key came in, and hands it on from the loop.
void PostKey(std::uint32_t keycode, bool press, std::uint32_t time) {
    TKeyboardState& k = Keyboard();
    TWaylandWindow* window = TWaylandWindow::FindSurface(k.focus);
    if (window == nullptr) return;
    // Wayland's keycodes are the evdev ones; xkbcommon's are X's, 8 above.
    const auto key = k.decoder.Decode(keycode + 8, press, k.decoder.Modifiers(), time);
    if (!key) return;
    const TWindowId id = window->Id();
    Wayland().Post([id, input = *key] {
        if (TWaylandWindow* w = TWaylandWindow::Find(id)) w->Client().Key(input);
    });
}

void Keymap(void*, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && size < (64u << 20)) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            // The text ends with its NUL inside `size`; a map without one is not read past its end.
            if (static_cast<const char*>(text)[size - 1] == '\0') Keyboard().decoder.SetKeymapText(static_cast<const char*>(text));
            munmap(text, size);
        }
    }
    close(fd);
}

void Enter(void*, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
    TKeyboardState& k = Keyboard();
    k.focus = surface;
    if (TWaylandWindow* window = TWaylandWindow::FindSurface(surface)) {
        const TWindowId id = window->Id();
        Wayland().Post([id] {
            if (TWaylandWindow* w = TWaylandWindow::Find(id)) w->Client().FocusChanged(true);
        });
    }
}

void Leave(void*, wl_keyboard*, std::uint32_t, wl_surface* surface) {
    TKeyboardState& k = Keyboard();
    if (k.focus == surface) k.focus = nullptr;
    StopRepeat();
    if (TWaylandWindow* window = TWaylandWindow::FindSurface(surface)) {
        const TWindowId id = window->Id();
        Wayland().Post([id] {
            if (TWaylandWindow* w = TWaylandWindow::Find(id)) w->Client().FocusChanged(false);
        });
    }
}

void Key(void*, wl_keyboard*, std::uint32_t serial, std::uint32_t time, std::uint32_t keycode, std::uint32_t state) {
    TKeyboardState& k = Keyboard();
    NoteInputSerial(serial);
    const bool press = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    PostKey(keycode, press, time);
    if (press && k.rate > 0 && k.decoder.Repeats(keycode + 8)) {
        k.repeating = keycode;
        k.repeatTime = time;
        ArmRepeat(std::max(k.delay, 1), std::max(1000 / k.rate, 1));
    } else if (!press && keycode == k.repeating) {
        StopRepeat();
    }
}

void Modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
               std::uint32_t group) {
    Keyboard().decoder.UpdateState(depressed, latched, locked, group);
}

void RepeatInfo(void*, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
    TKeyboardState& k = Keyboard();
    k.rate = std::clamp(rate, 0, 1000);
    k.delay = std::clamp(delay, 0, 10000);
    if (k.rate == 0) StopRepeat();
}

const wl_keyboard_listener kKeyboardListener{Keymap, Enter, Leave, Key, Modifiers, RepeatInfo};

}  // namespace

void KeyboardCapability(wl_seat* seat, bool present) {
    TKeyboardState& k = Keyboard();
    if (present && k.keyboard == nullptr) {
        k.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(k.keyboard, &kKeyboardListener, nullptr);
    } else if (!present && k.keyboard != nullptr) {
        if (wl_keyboard_get_version(k.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(k.keyboard);
        else
            wl_keyboard_destroy(k.keyboard);
        k.keyboard = nullptr;
        k.focus = nullptr;
        StopRepeat();
    }
}

unsigned KeyboardModifiers() { return Keyboard().decoder.Modifiers(); }

int KeyRepeatTimer() {
    TKeyboardState& k = Keyboard();
    if (k.timer < 0) k.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    return k.timer;
}

void ServeKeyRepeat() {
    TKeyboardState& k = Keyboard();
    if (k.timer < 0) return;
    std::uint64_t expirations = 0;
    if (read(k.timer, &expirations, sizeof expirations) != sizeof expirations || k.repeating == 0) return;
    // Repeats that fell due while the loop was busy come all, as a server's autorepeat sends
    // them; a few seconds' worth at most.
    const auto count = std::min<std::uint64_t>(expirations, 100);
    for (std::uint64_t i = 0; i < count; ++i) PostKey(k.repeating, true, k.repeatTime);
}

}  // namespace platform::windowing::wayland
