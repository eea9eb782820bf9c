#pragma once
// The error box: a modal form of the class library with the error icon, a text and an OK button, run by
// the application's loop, so that timers and paints go on while it is open. Its text also goes
// to standard error, where it reaches a user who started the program from a terminal. It ends
// when the user closes it, or when the application ends (its main window closed meanwhile).

#include <string>

namespace platform {

void ShowErrorBox(const std::string& caption, const std::string& text);

}  // namespace platform
