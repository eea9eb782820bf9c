#pragma once
// Selections, both ways, with the same caps and deadline on every window system. On X: PRIMARY
// and CLIPBOARD owned with a text (served as UTF8_STRING, STRING, TEXT, TARGETS, TIMESTAMP; INCR
// only for texts that do not fit in one request of the server's, BIG-REQUESTS counted), and asked
// for from their owners (UTF8_STRING, else STRING as Latin-1; INCR accepted). Texts come in through a hidden window of the library's own, which hears the
// property changes that INCR moves by whichever window asked. One transfer is capped in
// size (kMaxTransfer) and has a deadline for the whole of it (kTransferDeadline), so that an owner
// that never ends cannot block the loop or fill the memory. Broken UTF-8 comes out with each bad
// sequence replaced by U+FFFD; nothing is read past the data's end.
//
// What other X clients' answers and requests count for is said in xcb/OtherClients.h (rule 5).

#include "windowing/WindowId.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::windowing {

inline constexpr std::size_t kMaxTransfer = std::size_t{64} << 20;
inline constexpr std::chrono::seconds kTransferDeadline{10};

enum class TSelection { Primary, Clipboard };

// Owns the selection with the text, through the window (a window of the program's). `time` is the
// user event's server time that made the selection.
void OwnSelection(TSelection selection, TWindowId window, std::string utf8, std::uint32_t time);
// Gives the selection up if the program owns it.
void DisownSelection(TSelection selection, std::uint32_t time);
bool OwnsSelection(TSelection selection);
// Whether any client owns the selection now, asked of the server (one round trip).
bool SelectionHasOwner(TSelection selection);

// Asks the owner for the text on behalf of the window (a window of the program's); `done` runs
// once, from the loop, with the text, or not at all when there is no owner, it refused, the
// transfer broke its cap or deadline. A new request ends the one before.
void RequestSelection(TSelection selection, TWindowId window, std::uint32_t time,
                      std::function<void(std::string utf8)> done);

// The earliest moment a transfer under way must be looked at again (its deadline), for the
// loop's wait; nullopt when none runs. CheckTransferDeadlines ends those past it.
std::optional<std::chrono::steady_clock::time_point> NextTransferDeadline();
void CheckTransferDeadlines();

// Text as a selection owner gave it: UTF-8 with broken sequences replaced, or Latin-1 converted.
std::string TextFromUtf8(std::string_view bytes);
std::string TextFromLatin1(std::string_view bytes);

}  // namespace platform::windowing
