#pragma once
// FLTK's global options (visible focus, arrow-key focus, text drag and drop, tooltips).

namespace platform {

// Gives FLTK its options as built-in values, so that it never opens its preference files.
// Left to itself, FLTK reads those files the first time a widget asks for an option and writes
// them back at once, creating ~/.fltk/fltk.org/fltk.prefs for every user (and, for root, a folder
// under /etc/fltk) although nothing was changed. A program that writes nothing must not do that.
// Call before any widget is drawn or handles an event.
void UseBuiltInToolkitOptions();

}  // namespace platform
