/*
 * Plays both ends of an X selection transfer: one function asks for the text until it gets it, and
 * an owner answers requests from an event loop on its own thread. Both take their events through
 * nextEvent, which bounds the wait. The owner finishes its Xlib set-up before its thread starts;
 * from then on only that thread uses the connection, until the destructor has joined it. What the
 * thread learns (delivery, loss, log, failure) reaches the callers under one mutex, and a
 * condition variable wakes those that wait.
 */
#include "Clipboard.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "SelectionReply.h"
#include "XErrorTrap.h"
#include "XServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The queue is checked before the clock, so an event that is already there is returned even after
// the deadline. Less than a whole millisecond left counts as none.
bool nextEvent(Display* display, XEvent& event, Clock::time_point deadline) {
  while (XPending(display) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{ConnectionNumber(display), POLLIN, 0};
    // Waits in slices of at most 50 ms: with 120 ms left, about 50, 50 and 20. The result of poll
    // is not needed, since XPending looks again after a timeout, a signal or new data alike.
    poll(&entry, 1, static_cast<int>(std::min<long long>(left, 50)));
  }
  XNextEvent(display, &event);
  return true;
}

namespace {

// Reads a whole 8-bit property in pieces, deleting it.
std::string takeProperty(Display* display, ::Window window, Atom property, Atom& type) {
  std::string bytes;
  long offset = 0;
  for (;;) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, offset, 1 << 16, False, AnyPropertyType, &actual, &format,
                           &count, &after, &data) != Success)
      throw std::runtime_error("cannot read the selection's property");
    type = actual;
    if (data) {
      bytes.append(reinterpret_cast<const char*>(data), count * static_cast<unsigned long>(format / 8));
      XFree(data);
    }
    if (after == 0 || count == 0) break;
    // The offset counts 4-byte units whatever the format. A full read asks for 65536 units, so it
    // brings 262144 bytes of 8-bit data, and the next one starts at 262144 / 4 = 65536.
    offset += static_cast<long>(count * static_cast<unsigned long>(format / 8) / 4);
  }
  XDeleteProperty(display, window, property);
  return bytes;
}

}  // namespace

std::optional<std::string> readClipboard(const XServer& server, std::chrono::milliseconds timeout) {
  Display* display = XOpenDisplay(server.display().c_str());
  if (!display) throw std::runtime_error("cannot open " + server.display());
  // Never mapped; it only gives the owner a window to put the property on and to notify.
  const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom incr = XInternAtom(display, "INCR", False);
  const Atom property = XInternAtom(display, "E2E_PASTED", False);
  const auto deadline = Clock::now() + timeout;
  std::optional<std::string> text;
  while (!text && Clock::now() < deadline) {
    XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
    XFlush(display);
    XEvent event{};
    bool answered = false;
    while (!answered && nextEvent(display, event, deadline)) answered = event.type == SelectionNotify;
    // A property of None is the answer when nobody owns the selection or the owner refuses the
    // target. The pause keeps the retries from flooding the server until an owner turns up.
    if (!answered || event.xselection.property == None) {
      std::this_thread::sleep_for(20ms);
      continue;
    }
    Atom type = None;
    std::string bytes = takeProperty(display, window, property, type);
    if (type == incr) {
      XCloseDisplay(display);
      throw std::runtime_error("the clipboard's owner sends in increments, which this reader does not take");
    }
    // An empty text of the right type still sets the optional and ends the loop, so it differs
    // from nullopt. Any other type leaves it unset, and the loop asks again.
    if (type == utf8) text = std::move(bytes);
  }
  XCloseDisplay(display);
  return text;
}

class ClipboardOwner::Impl {
 public:
  using Delivery = ClipboardOwner::Delivery;

  Impl(const XServer& server, std::string text, Delivery delivery, std::size_t piece, const std::string& selection,
       std::chrono::milliseconds answerAfter)
      : text_(std::move(text)), delivery_(delivery), piece_(piece), answerAfter_(answerAfter) {
    display_ = XOpenDisplay(server.display().c_str());
    if (!display_) throw std::runtime_error("cannot open " + server.display());
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, selection.c_str(), False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    incr_ = XInternAtom(display_, "INCR", False);
    // Both calls count in 4-byte words, and the extended one gives 0 where the server lacks big
    // requests. With 65535 words the limit below becomes 65535 * 4 - 64 = 262076 bytes.
    const long words =
        XExtendedMaxRequestSize(display_) > 0 ? XExtendedMaxRequestSize(display_) : XMaxRequestSize(display_);
    // What is left of the largest request for the data once its header is taken off.
    maxAtOnce_ = static_cast<std::size_t>(words) * 4 - 64;
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    // Setting the owner brings no reply, so asking the server who owns the selection is what
    // confirms it.
    if (XGetSelectionOwner(display_, clipboard_) != window_) {
      XCloseDisplay(display_);
      throw std::runtime_error("could not own the CLIPBOARD");
    }
    // Started last, because the thread reads the window, atoms and connection set above without a
    // lock.
    thread_ = std::thread([this] { run(); });
  }
  // The loop sees the flag once its current wait of at most 50 ms, or the answer in progress, is
  // over. The connection may be closed only after the join, as the thread uses it until then.
  ~Impl() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    XCloseDisplay(display_);
  }

  std::size_t maxAtOnce() const { return maxAtOnce_; }

  std::optional<Clock::time_point> waitDelivered(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // A failure of the thread ends the wait early too; the result is then nullopt unless the text
    // was delivered before.
    changed_.wait_for(lock, timeout, [&] { return delivered_.has_value() || failure_; });
    return delivered_;
  }
  bool waitLost(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return lost_; });
  }
  std::string log() {
    std::lock_guard lock(mutex_);
    return log_ + (failure_ ? "failure: " + *failure_ + "\n" : "");
  }

 private:
  void note(const std::string& line) {
    std::lock_guard lock(mutex_);
    log_ += line + "\n";
  }

  std::string atomName(Atom atom) {
    if (atom == None) return "None";
    char* name = XGetAtomName(display_, atom);
    std::string text = name ? name : "?";
    if (name) XFree(name);
    return text;
  }

  // Writes the property first and sends the notification afterwards, because the requestor reads
  // the property as soon as it is notified. The window belongs to another client and may vanish at
  // any time, so X errors are trapped and logged. Only text sent in one property counts as
  // delivered here; a list of targets does not, and increments are finished by nextPiece.
  void answer(const XSelectionRequestEvent& request) {
    if (answerAfter_.count() > 0) std::this_thread::sleep_for(answerAfter_);
    XSelectionEvent reply = replyTo(request);
    note("request " + atomName(request.target));
    XErrorTrap trap(display_);
    bool done = false;
    if (request.target == targets_) {
      const Atom offered[] = {targets_, utf8_, XA_STRING};
      // For format 32 Xlib expects an array of long, even where long has 64 bits, and Atom is an
      // unsigned long.
      XChangeProperty(display_, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 3);
    } else if (request.target == utf8_ || request.target == XA_STRING) {
      if (delivery_ == Delivery::AtOnce) {
        XChangeProperty(display_, request.requestor, reply.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
        done = true;
      } else {
        // The receiver deletes the property to ask for each next piece.
        XSelectInput(display_, request.requestor, PropertyChangeMask);
        // An INCR property holds the size of the data to come, again as a long for format 32.
        const long size = static_cast<long>(text_.size());
        XChangeProperty(display_, request.requestor, reply.property, incr_, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        // No text is sent yet: the first piece goes out when the requestor deletes the INCR
        // property.
        transfer_ = Transfer{request.requestor, reply.property, request.target, 0};
      }
    } else {
      // Tells the requestor that this target is refused.
      reply.property = None;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    if (const int error = trap.sync(); error != Success) note("error " + std::to_string(error) + " answering");
    if (done) markDelivered();
  }

  // Sends the next part of the text, or an empty property once all of it is sent, which is how
  // INCR marks the end. A text of 150000 bytes in pieces of 65536 goes as 65536, 65536, 18928 and
  // 0 bytes, each after the requestor has deleted the one before.
  void nextPiece() {
    XErrorTrap trap(display_);
    const std::size_t size = std::min(piece_, text_.size() - transfer_->sent);
    XChangeProperty(display_, transfer_->requestor, transfer_->property, transfer_->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text_.data() + transfer_->sent), static_cast<int>(size));
    const bool last = size == 0;
    transfer_->sent += size;
    note("piece of " + std::to_string(size) + " bytes, " + std::to_string(transfer_->sent) + " sent");
    if (last) XSelectInput(display_, transfer_->requestor, NoEventMask);
    if (const int error = trap.sync(); error != Success) note("error " + std::to_string(error) + " in a piece");
    if (last) {
      transfer_.reset();
      markDelivered();
    }
  }

  // Keeps the time of the first delivery; later ones only add to the log. It appends to log_
  // directly because note() would lock the same mutex again and deadlock.
  void markDelivered() {
    std::lock_guard lock(mutex_);
    if (!delivered_) delivered_ = Clock::now();
    log_ += "delivered\n";
    changed_.notify_all();
  }

  void run() {
    try {
      while (!stopping_) {
        XEvent event;
        // The short deadline lets the loop look at stopping_ even when no events come.
        if (!nextEvent(display_, event, Clock::now() + 50ms)) continue;
        if (event.type == SelectionRequest) {
          answer(event.xselectionrequest);
        } else if (event.type == SelectionClear) {
          std::lock_guard lock(mutex_);
          lost_ = true;
          changed_.notify_all();
        } else if (event.type == PropertyNotify && transfer_ && event.xproperty.window == transfer_->requestor &&
                   event.xproperty.atom == transfer_->property && event.xproperty.state == PropertyDelete) {
          // Writing a piece raises a PropertyNotify as well, with the state PropertyNewValue. Only
          // a deletion shows that the requestor has taken the last piece, so only that asks for
          // another.
          nextPiece();
        }
      }
    } catch (const std::exception& error) {
      // An exception leaving the thread's function would end the whole program, so it is kept as
      // text for log() and the waiting calls are woken.
      std::lock_guard lock(mutex_);
      failure_ = error.what();
      changed_.notify_all();
    }
  }

  struct Transfer {
    ::Window requestor;
    Atom property;
    Atom type;
    // Bytes of text_ already handed over, which is also where the next piece starts.
    std::size_t sent;
  };

  std::string text_;
  Delivery delivery_;
  std::size_t piece_;
  std::chrono::milliseconds answerAfter_;
  Display* display_ = nullptr;
  ::Window window_ = 0;
  Atom clipboard_ = None, targets_ = None, utf8_ = None, incr_ = None;
  std::size_t maxAtOnce_ = 0;
  // Set while a transfer in increments runs; only the thread touches it, so it needs no lock.
  std::optional<Transfer> transfer_;
  std::atomic<bool> stopping_{false};
  // Guards delivered_, lost_, log_ and failure_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> delivered_;
  bool lost_ = false;
  std::string log_;
  std::optional<std::string> failure_;
  std::thread thread_;
};

ClipboardOwner::ClipboardOwner(const XServer& server, std::string text, Delivery delivery, std::size_t piece,
                               const std::string& selection, std::chrono::milliseconds answerAfter)
    : impl_(std::make_unique<Impl>(server, std::move(text), delivery, piece, selection, answerAfter)) {}
ClipboardOwner::~ClipboardOwner() = default;
std::size_t ClipboardOwner::maxAtOnce() const { return impl_->maxAtOnce(); }
std::optional<Clock::time_point> ClipboardOwner::waitDelivered(std::chrono::milliseconds timeout) {
  return impl_->waitDelivered(timeout);
}
bool ClipboardOwner::waitLost(std::chrono::milliseconds timeout) { return impl_->waitLost(timeout); }
std::string ClipboardOwner::log() { return impl_->log(); }

}  // namespace e2e
