// The seat's pointer: wl_pointer's events as the windows' pointer input, at the deepest mapped
// window under the pointer (a press holds its window until every button is up, as X's implicit
// grab does), and the pointer's image over the program's surfaces: none while it is hidden.

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cmath>
#include <map>
#include <optional>

#include "windowing/Connection.h"
#include "windowing/Input.h"
#include "windowing/WaylandWindow.h"

namespace platform::windowing::wayland {

namespace {

struct TPointerState {
    wl_pointer* pointer = nullptr;
    wl_surface* focus = nullptr;  // the surface the pointer is over
    std::uint32_t enterSerial = 0;
    std::uint32_t buttonSerial = 0;  // of the last press, for a popup's grab
    double x = 0, y = 0;          // on the focused surface
    TWindowId grab = 0;           // the window a held button belongs to
    unsigned held = 0;            // buttons down
    bool leftHeld = false;
    bool hidden = false;
    // The image last set since the pointer entered: none (hidden) or a shape; unset after entry.
    std::optional<std::optional<TPointerShape>> shown;
    std::map<TWindowId, TPointerShape> shapes;  // windows that have one of their own
};

TPointerState& Pointer() {
    static TPointerState state;
    return state;
}

TConnection& Wayland() { return TConnection::Instance(); }

int ButtonOf(std::uint32_t code) {
    switch (code) {
        case BTN_LEFT: return 1;
        case BTN_MIDDLE: return 2;
        case BTN_RIGHT: return 3;
        default: return 0;
    }
}

// Where the pointer's input goes: the window holding the grab, else the deepest under the
// pointer; with the point in that window's coordinates.
struct TTarget {
    TWindowId window;
    int x, y;
    int rootX, rootY;
};

std::optional<TTarget> TargetNow() {
    const TPointerState& p = Pointer();
    TWaylandWindow* surface = TWaylandWindow::FindSurface(p.focus);
    if (surface == nullptr) return std::nullopt;
    // The compositor's units, in the buffer's pixels, which are the program's.
    const int sx = surface->Scale().PixelAt(p.x);
    const int sy = surface->Scale().PixelAt(p.y);
    const TBounds place = surface->Place();
    if (p.grab != 0) {
        TWaylandWindow* grabbed = TWaylandWindow::Find(p.grab);
        if (grabbed != nullptr && &grabbed->Surface() == surface) {
            const auto [ox, oy] = surface->Tree()->Origin(p.grab);
            return TTarget{p.grab, sx - ox, sy - oy, place.left + sx, place.top + sy};
        }
    }
    const auto hit = surface->Tree()->At(sx, sy);
    if (!hit) return std::nullopt;
    return TTarget{hit->id, hit->x, hit->y, place.left + sx, place.top + sy};
}

void Deliver(TPointerInput::Kind kind, int button, std::uint32_t time) {
    const auto target = TargetNow();
    if (!target) return;
    TPointerInput input;
    input.kind = kind;
    input.button = button;
    input.x = target->x;
    input.y = target->y;
    input.rootX = target->rootX;
    input.rootY = target->rootY;
    input.modifiers = KeyboardModifiers();
    input.leftHeld = Pointer().leftHeld;
    input.time = time;
    const TWindowId id = target->window;
    Wayland().Post([id, input] {
        if (TWaylandWindow* window = TWaylandWindow::Find(id)) window->Client().Pointer(input);
    });
}

void Enter(void*, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    TPointerState& p = Pointer();
    p.focus = surface;
    p.enterSerial = serial;
    p.x = wl_fixed_to_double(x);
    p.y = wl_fixed_to_double(y);
    p.shown.reset();
    ApplyPointerImage();
}

void Leave(void*, wl_pointer*, std::uint32_t, wl_surface* surface) {
    TPointerState& p = Pointer();
    if (p.focus == surface) p.focus = nullptr;
}

void Motion(void*, wl_pointer*, std::uint32_t time, wl_fixed_t x, wl_fixed_t y) {
    TPointerState& p = Pointer();
    p.x = wl_fixed_to_double(x);
    p.y = wl_fixed_to_double(y);
    ApplyPointerImage();
    Deliver(TPointerInput::Kind::Motion, 0, time);
}

void Button(void*, wl_pointer*, std::uint32_t serial, std::uint32_t time, std::uint32_t code, std::uint32_t state) {
    const int button = ButtonOf(code);
    if (button == 0) return;
    TPointerState& p = Pointer();
    NoteInputSerial(serial);
    const bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
    // A popup's grab must name a press (compositors take it while that button is held).
    if (press) p.buttonSerial = serial;
    if (press) {
        if (p.held == 0)
            if (const auto target = TargetNow()) p.grab = target->window;
        ++p.held;
        if (button == 1) p.leftHeld = true;
        Deliver(TPointerInput::Kind::Press, button, time);
    } else {
        if (button == 1) p.leftHeld = false;
        Deliver(TPointerInput::Kind::Release, button, time);
        if (p.held > 0 && --p.held == 0) p.grab = 0;
    }
}

void Axis(void*, wl_pointer*, std::uint32_t time, std::uint32_t axis, wl_fixed_t value) {
    if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL || value == 0) return;
    // One step of the wheel as X's buttons 4 (up) and 5 (down) give it.
    const int button = value < 0 ? 4 : 5;
    Deliver(TPointerInput::Kind::Press, button, time);
    Deliver(TPointerInput::Kind::Release, button, time);
}

void Frame(void*, wl_pointer*) {}
void AxisSource(void*, wl_pointer*, std::uint32_t) {}
void AxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void AxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

// The seat is bound at version 5 at most: value120 (version 8) never comes.
const wl_pointer_listener kPointerListener{Enter,      Leave,    Motion,       Button, Axis,
                                           Frame,      AxisSource, AxisStop,   AxisDiscrete, nullptr};

void Capabilities(void*, wl_seat* seat, std::uint32_t capabilities) {
    TPointerState& p = Pointer();
    const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (pointer && p.pointer == nullptr) {
        p.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(p.pointer, &kPointerListener, nullptr);
        GuardPointer(seat);
    } else if (!pointer && p.pointer != nullptr) {
        if (wl_pointer_get_version(p.pointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
            wl_pointer_release(p.pointer);
        else
            wl_pointer_destroy(p.pointer);
        p.pointer = nullptr;
        p.focus = nullptr;
        p.grab = 0;
        p.held = 0;
        p.leftHeld = false;
    }
    KeyboardCapability(seat, (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0);
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener{Capabilities, SeatName};

}  // namespace

void SeatAppeared(wl_seat* seat) { wl_seat_add_listener(seat, &kSeatListener, nullptr); }

void SetWaylandPointerHidden(bool hidden) {
    if (Pointer().hidden == hidden) return;
    Pointer().hidden = hidden;
    {
        const std::lock_guard hold(PointerImageLock());
        GuardHidden(hidden);
    }
    ApplyPointerImage();
}

bool WaylandPointerHidden() { return Pointer().hidden; }

std::uint32_t LastButtonSerial() { return Pointer().buttonSerial; }

namespace {
std::uint32_t lastInputSerial = 0;
}
void NoteInputSerial(std::uint32_t serial) { lastInputSerial = serial; }
std::uint32_t LastInputSerial() { return lastInputSerial; }

void SetWaylandPointerShape(TWindowId window, TPointerShape shape) {
    Pointer().shapes[window] = shape;
    ApplyPointerImage();
}

void ApplyPointerImage() {
    TPointerState& p = Pointer();
    if (p.pointer == nullptr || p.focus == nullptr) return;
    const std::lock_guard hold(PointerImageLock());
    // Set at every entry: until then the compositor shows its own image over the surface.
    if (p.hidden) {
        if (p.shown && !*p.shown) return;
        p.shown = std::optional<TPointerShape>();
        wl_pointer_set_cursor(p.pointer, p.enterSerial, nullptr, 0, 0);
        return;
    }
    // The image of the window under the pointer, or of its nearest ancestor that has one.
    TPointerShape shape = TPointerShape::Arrow;
    if (const auto target = TargetNow()) {
        for (TWaylandWindow* w = TWaylandWindow::Find(target->window); w != nullptr;) {
            if (const auto it = p.shapes.find(w->Id()); it != p.shapes.end()) {
                shape = it->second;
                break;
            }
            w = w->Parent();
        }
    }
    if (p.shown && *p.shown == shape) return;
    p.shown = std::optional<TPointerShape>(shape);
    SetCursorImage(p.pointer, p.enterSerial, shape);
}

}  // namespace platform::windowing::wayland
