#pragma once
// The CLIPBOARD as another client on the test's server sees it.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// Kept free of the X headers, whose macros clash with GoogleTest.
struct _XDisplay;
union _XEvent;

namespace e2e {

class XServer;

// The next event of the connection, waiting no longer than the deadline; false when none came.
bool nextEvent(_XDisplay* display, _XEvent& event, std::chrono::steady_clock::time_point deadline);

// The text on the CLIPBOARD as a pasting program gets it (UTF8_STRING), from a connection of its
// own; nullopt while nobody owns it or the owner gives no text, until the timeout. Throws
// std::runtime_error when the owner sends in increments (INCR), which this reader does not take.
std::optional<std::string> readClipboard(const XServer& server, std::chrono::milliseconds timeout);

// Owns the CLIPBOARD with a text and hands it to whoever asks (TARGETS, UTF8_STRING, STRING), from
// a connection and a thread of its own: at once in one property, or in increments (INCR) as owners
// do with data too big for one request. Throws std::runtime_error where it cannot own it.
class ClipboardOwner {
 public:
  enum class Delivery { AtOnce, InIncrements };

  // selection: another selection to own instead ("PRIMARY"); answerAfter: how long each answer
  // waits, as a slow owner's does.
  ClipboardOwner(const XServer& server, std::string text, Delivery delivery, std::size_t piece = 64 * 1024,
                 const std::string& selection = "CLIPBOARD",
                 std::chrono::milliseconds answerAfter = std::chrono::milliseconds(0));
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // The most that fits in one property.
  std::size_t maxAtOnce() const;
  // When the server had the whole text for a requestor; nullopt if that did not happen in time.
  std::optional<std::chrono::steady_clock::time_point> waitDelivered(std::chrono::milliseconds timeout);
  // Whether another client took the CLIPBOARD over.
  bool waitLost(std::chrono::milliseconds timeout);
  // What was asked and answered, for a failure's message.
  std::string log();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace e2e
