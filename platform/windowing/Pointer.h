#pragma once
// The pointer's shapes and hiding it over the program's windows. On X two ways together, since
// neither reaches every server and viewer: XFixes hides it screen-wide where the server has the
// extension, and every top-level window of the program gets an input-only child with an empty
// cursor (made with the core CreateCursor), raised over its controls, so that the pointer shows
// nothing over the program's windows on servers without XFixes too. A top-level window mapped
// while the pointer is hidden gets one as well.

#include "windowing/WindowId.h"

namespace platform::windowing {

// The shapes the library's windows show the pointer in, from the desktop's cursor theme (on X
// libxcb-cursor; the core cursor font where no theme has them).
enum class TPointerShape { Arrow, Text };

// Gives the window that shape of pointer; the theme is read at the first call, not at the
// start-up.
void SetPointerShape(TWindowId window, TPointerShape shape);

void SetPointerHidden(bool hidden);
bool PointerHidden();

}  // namespace platform::windowing
