#pragma once
// The system calls that programs use directly.

namespace platform {

// Blocks the calling thread. Drawing done so far is sent to the display first, so that it shows
// while the thread waits; events that arrive meanwhile wait in the queue, in order.
void Sleep(unsigned milliseconds);

// Lowers (FALSE) or raises (TRUE) the display count of the mouse pointer and returns the new
// count. The pointer is hidden while the count is below zero.
int ShowCursor(bool bShow);

constexpr bool FALSE = false;
constexpr bool TRUE = true;

// The count rule alone: whether a step from one count to the next hides or shows the pointer.
enum class TPointerChange { None, Hide, Show };
TPointerChange PointerChangeFor(int before, int after);

}  // namespace platform
