#pragma once
// Startup notification (freedesktop.org): a launcher that starts the program with
// DESKTOP_STARTUP_ID set shows a busy pointer or a pending task until the program's first window
// names that ID in _NET_STARTUP_ID and the program broadcasts "remove: ID=..." once it is mapped
// (on X; a backend without it keeps the ID and ends nothing).

#include <string>

namespace platform::windowing {

// Takes DESKTOP_STARTUP_ID out of the environment, as DISPLAY is read, so that programs started
// from this one do not claim the launch for themselves. Called once the display is open.
void TakeStartupId();
// The launch's ID; empty when the program was not started with one.
const std::string& StartupId();

// Sends the "remove" message now, where it has not gone yet: a program that ends without having
// mapped a window must not leave its launcher waiting.
void EndLaunch();

// "remove: ID=<id>", the ID quoted where it holds a space, a quote or a backslash.
std::string StartupRemoveMessage(const std::string& id);

}  // namespace platform::windowing
