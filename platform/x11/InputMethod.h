#pragma once
// The toolkit's input method, which composes dead keys and Compose sequences, opened once the
// program's first picture is on the screen (see InputMethod.cpp).

namespace platform::x11 {

// The first picture is on the screen: sends it to the server, then lets FLTK open the input
// method that it was refused during the start-up and ties its input context to the window that
// has the keyboard focus. Without a shown window it waits for the first key instead. Only the
// first call does anything.
void OpenInputMethod();

}  // namespace platform::x11
