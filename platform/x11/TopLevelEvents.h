#pragma once
// FLTK's handling of the events that concern a top-level window itself, without waiting for the
// server.
//
// FLTK answers each MapNotify and ConfigureNotify of a top-level window by asking the server
// where the window is and how large (two round trips), each ReparentNotify by asking where the
// new parent puts it, and each change of _NET_WM_STATE by reading the property: under a window
// manager some eight round trips while the window first shows, and two for every move after.
// The x11 part takes these events over (a system handler of FLTK's) and hands each to FLTK with
// its questions answered (the linker's --wrap of XGetWindowAttributes, XTranslateCoordinates and
// XGetWindowProperty, set where the part is linked):
//
// - the size, from the events themselves: every ConfigureNotify states it;
// - the position, where the events fix it: a ConfigureNotify that the window manager sends
//   (synthetic) states it in root coordinates, and so does a real one while the root is the
//   window's parent. Where they do not (the window was just made, or a frame of the manager's
//   was moved or sized around it), FLTK keeps the last position, and the server is asked in the
//   background; its answer reaches FLTK as the manager's ConfigureNotify would, a round trip
//   later, unless an event has fixed the position by then;
// - _NET_WM_STATE, read in the background: FLTK handles the change once the value has come, in
//   the order the changes came.
//
// An answer is given only to FLTK's handling of the event it was made for, and only once; every
// other call of those functions goes to the server as before.

namespace platform::x11 {

// Installs the handler. Called once, right after FLTK has opened the display and before any other
// system handler is added: FLTK calls its handlers latest first, and this one, which hands the
// events it takes to FLTK itself, must see each event after all the others have.
void HandleTopLevelEvents();

}  // namespace platform::x11
