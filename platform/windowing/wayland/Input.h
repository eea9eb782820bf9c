#pragma once
// The seat's pointer and keyboard on Wayland (Input.cpp, Keyboard.cpp) and the pointer's images
// (Cursor.cpp), as the backend's other parts call them.

#include <cstdint>
#include <mutex>

#include "windowing/Pointer.h"
#include "windowing/WindowId.h"

struct wl_pointer;
struct wl_seat;

namespace platform::windowing::wayland {

// While hidden, the pointer shows no image over the program's surfaces (wl_pointer.set_cursor
// with no surface, at each entry); otherwise the shape of the window under it.
void SetWaylandPointerHidden(bool hidden);
bool WaylandPointerHidden();
void SetWaylandPointerShape(TWindowId window, TPointerShape shape);
// The serial of the last button press, which a popup's grab names; 0 before any.
std::uint32_t LastButtonSerial();
// The serial of the last button or key event, which taking a selection names.
void NoteInputSerial(std::uint32_t serial);
std::uint32_t LastInputSerial();
// Sets the image the pointer should show now, where it is over a surface of the program.
void ApplyPointerImage();
// The shape's image from the cursor theme (XCURSOR_THEME, XCURSOR_SIZE), loaded at the first
// call; nothing where the theme cannot be had, and the compositor's image stays.
void SetCursorImage(wl_pointer* pointer, std::uint32_t serial, TPointerShape shape);

// The guard of the hidden pointer while the program blocks (PointerGuard.cpp): started with the
// seat's first pointer; told whether to hide; the lock both it and ApplyPointerImage hold.
void GuardPointer(wl_seat* seat);
void GuardHidden(bool hidden);
std::mutex& PointerImageLock();

// The seat gained or lost its keyboard.
void KeyboardCapability(wl_seat* seat, bool present);
// Shift, Control and Alt as the keyboard holds them now (TModifier).
unsigned KeyboardModifiers();
// The timer key repeat runs on (a timerfd, made at the first call), and its expiry's handling:
// the repeated key, queued for the loop.
int KeyRepeatTimer();
void ServeKeyRepeat();

}  // namespace platform::windowing::wayland
