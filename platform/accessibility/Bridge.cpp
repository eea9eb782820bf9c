/*
 * Tells assistive technology, over the accessibility bus, what changes in the program's forms and
 * controls. The first painted form starts one search for a bus address; the address leads to a
 * connection, the answer to its first call leads to registration, and the registry's reply sets
 * embedded_. Until then Live() is false and focus, control and visibility changes are dropped,
 * while Destroyed still cleans up. Focus, captions and memo texts are compared with what was last
 * told, kept by component address, and the differences go out as signals on numbered object paths.
 * Bus answers arrive through TBusConnection::Serve in the application's loop.
 */
#include "accessibility/Bridge.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/SysUtils.h"
#include "controls/Memo.h"
#include "forms/Form.h"
#include "forms/PushButton.h"
#include "windowing/RootProperty.h"

namespace platform::accessibility {

namespace {

// The fallback handler is registered for this prefix, so it covers kRootPath and every numbered
// path that PathOf makes, with no registration per object.
constexpr char kObjectPrefix[] = "/org/a11y/atspi";
constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";

// A variable that is set but empty counts as unset, so the search moves on to its next source.
std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Whether a session bus could be there to ask: named in the environment, or the user's bus in
// the runtime folder, where sd_bus_open_user looks.
bool SessionBusNamed() {
    if (Environment("DBUS_SESSION_BUS_ADDRESS")) return true;
    const auto runtime = Environment("XDG_RUNTIME_DIR");
    struct stat info {};
    return runtime && stat((*runtime + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Takes the error with either sign: sd-bus returns negative errno values and strerror wants
// positive ones, so -2 and 2 print the same text.
void Complain(const char* what, int error) {
    std::fprintf(stderr, "%s: accessibility: %s: %s\n", ModuleFileName().c_str(), what, std::strerror(error < 0 ? -error : error));
}

}  // namespace

// The one bridge, made when the module's entry is first called (BridgeLoader.cpp); at the exit it
// takes itself away before it goes, so that forms destroyed later tell nobody.
namespace {
struct TInstalledBridge {
    TBridge bridge;
    // The body runs before the bridge member is destroyed, so the observer pointer is cleared
    // while it still points to a whole object. Another observer installed since then is left
    // alone.
    ~TInstalledBridge() {
        if (AccessibilityObserver() == &bridge) InstallAccessibilityObserver(nullptr);
    }
};
}  // namespace

// Takes over the caller's reference to the bus, which the destructor gives back; from here on the
// loop polls it.
TBusConnection::TBusConnection(sd_bus* bus, std::function<void()> lost) : bus_(bus), lost_(std::move(lost)) {
    Application->AddSource(*this);
}

// Leaves the loop first, so that it never polls a descriptor already closed; then what is still
// queued is written out and the reference dropped.
TBusConnection::~TBusConnection() {
    Application->RemoveSource(*this);
    SdBus()->sd_bus_flush_close_unref(bus_);
}

int TBusConnection::Descriptor() const { return SdBus()->sd_bus_get_fd(bus_); }

short TBusConnection::Events() const {
    const int events = SdBus()->sd_bus_get_events(bus_);
    // On an error the loop still waits for input, so that Serve runs and finds the broken
    // connection itself.
    return static_cast<short>(events < 0 ? POLLIN : events);
}

std::optional<TApplication::TClock::time_point> TBusConnection::Deadline() const {
    std::uint64_t usec = 0;
    // The time is absolute, not a span from now; UINT64_MAX is sd-bus's way of saying that no
    // timeout is pending.
    if (SdBus()->sd_bus_get_timeout(bus_, &usec) <= 0 || usec == UINT64_MAX) return std::nullopt;
    // sd-bus counts on CLOCK_MONOTONIC, as the steady clock does here.
    return TApplication::TClock::time_point(std::chrono::microseconds(usec));
}

// Runs the callbacks of the answers and signals that have come in, and returns whether there was
// any work. Zero from sd_bus_process means nothing is left to do; a negative result or a closed
// bus ends in lost_.
bool TBusConnection::Serve() {
    // A burst is served in slices, so that a flood from the bus cannot hold the display's events.
    bool any = false;
    for (int i = 0; i < 64; ++i) {
        const int r = SdBus()->sd_bus_process(bus_, nullptr);
        if (r < 0 || SdBus()->sd_bus_is_open(bus_) <= 0) {
            // Called last: it may destroy this connection.
            const std::function<void()> lost = lost_;
            // The local copy is called because destroying the connection would also destroy lost_
            // while it runs.
            lost();
            return true;
        }
        if (r == 0) break;
        any = true;
    }
    return any;
}

// Closes both connections while the other members are still there; left to the reverse order of
// declaration, the maps would go first.
TBridge::~TBridge() {
    a11y_.reset();
    session_.reset();
}

// started_ is set before the search and not cleared again, so a search that found nothing is not
// repeated at each later picture.
void TBridge::FormPainted(TForm& /*form*/) {
    if (started_) return;
    started_ = true;
    Start();
}

void TBridge::Start() {
    // An address from the environment is used at once, without asking whether accessibility is
    // switched on.
    if (auto address = Environment("AT_SPI_BUS_ADDRESS")) return ConnectAccessibilityBus(*address);
    if (auto address = Environment("AT_SPI_BUS")) return ConnectAccessibilityBus(*address);
    rootQuery_ = std::make_unique<windowing::TRootTextQuery>("AT_SPI_BUS");
    AwaitRootProperty(TApplication::TClock::now());
}

// The root window's answer comes through the display's connection, which the loop reads; it is
// looked for every few milliseconds until it is there (one round trip, or two).
void TBridge::AwaitRootProperty(TApplication::TClock::time_point asked) {
    if (!rootQuery_->Answered()) {
        constexpr auto kLookEvery = std::chrono::milliseconds(4);
        constexpr auto kPatience = std::chrono::seconds(10);
        if (TApplication::TClock::now() - asked < kPatience) {
            // The first moment of asking is passed along unchanged, so the ten seconds count from
            // the start and not from the latest look. After them the query is read as it stands
            // and the search moves on.
            Application->CallAt(TApplication::TClock::now() + kLookEvery, [this, asked] { AwaitRootProperty(asked); });
            return;
        }
    }
    const std::optional<std::string> address = rootQuery_->Text();
    rootQuery_.reset();
    if (address) return ConnectAccessibilityBus(*address);
    if (SessionBusNamed()) AskSessionBus();
}

// org.a11y.Status on the session bus: IsEnabled or ScreenReaderEnabled, now and whenever they change.
void TBridge::AskSessionBus() {
    sd_ = SdBus();
    if (sd_ == nullptr) return;
    sd_bus* bus = nullptr;
    if (const int r = sd_->sd_bus_open_user(&bus); r < 0) return Complain("cannot reach the session bus", r);
    // session_ owns the bus from here, also when the calls below fail.
    session_ = std::make_unique<TBusConnection>(bus, [this] { Lost(false); });
    statusWanted_ = true;
    // One handler serves both the reply to GetAll and the PropertiesChanged signal; the message
    // type tells them apart. A call that times out also arrives here, as a method error.
    auto onStatus = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
        auto& self = *static_cast<TBridge*>(userdata);
        const TSdBus& sd = *self.sd_;
        if (sd.sd_bus_message_is_method_error(m, nullptr)) {
            // No accessibility bus on this desktop: nothing to watch for.
            self.statusWanted_ = false;
            // Put off to the loop, because this handler runs inside the processing of the very
            // connection it drops.
            Application->CallAt(TApplication::TClock::now(), [&self] { self.session_.reset(); });
            return 0;
        }
        // GetAll's a{sv}, or PropertiesChanged's s a{sv} as}.
        std::uint8_t type = 0;
        sd.sd_bus_message_get_type(m, &type);
        // The signal carries an interface name before the dictionary; it must be skipped or the
        // container could not be entered.
        if (type == SD_BUS_MESSAGE_SIGNAL && sd.sd_bus_message_skip(m, "s") < 0) return 0;
        bool enabled = false, any = false;
        if (sd.sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return 0;
        while (sd.sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* name = nullptr;
            if (sd.sd_bus_message_read(m, "s", &name) < 0) return 0;
            if (std::strcmp(name, "IsEnabled") == 0 || std::strcmp(name, "ScreenReaderEnabled") == 0) {
                int value = 0;
                if (sd.sd_bus_message_read(m, "v", "b", &value) < 0) return 0;
                // Either property is enough: IsEnabled false with ScreenReaderEnabled true gives
                // enabled true. The value is read into an int because sd-bus stores a D-Bus
                // boolean as one.
                enabled = enabled || value != 0;
                any = true;
            } else if (sd.sd_bus_message_skip(m, "v") < 0) {
                return 0;
            }
            // An entry can be left only when it is read to its end, which is why the values of
            // other properties are skipped above.
            sd.sd_bus_message_exit_container(m);
        }
        // A change of another property says nothing of these two.
        if (any || type != SD_BUS_MESSAGE_SIGNAL) self.StatusKnown(enabled);
        return 0;
    };
    // Watching starts before the present state is asked for, so a change between the two is not
    // missed. With no slot asked for, sd-bus ties the callback to the bus, which this object owns,
    // so userdata does not outlive it.
    sd_->sd_bus_match_signal_async(bus, nullptr, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                   "PropertiesChanged", onStatus, nullptr, this);
    if (const int r = sd_->sd_bus_call_method_async(bus, nullptr, "org.a11y.Bus", "/org/a11y/bus",
                                                    "org.freedesktop.DBus.Properties", "GetAll", onStatus, this, "s",
                                                    "org.a11y.Status");
        r < 0)
        Complain("cannot ask whether accessibility is on", r);
}

// Asks for the accessibility bus's address once accessibility is on. Switching it off later does
// not close a connection already made. After that connection is lost, the next status message that
// says "on" leads here again, since the session bus is still watched.
void TBridge::StatusKnown(bool enabled) {
    if (!enabled || a11y_ || !session_) return;
    auto onAddress = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
        auto& self = *static_cast<TBridge*>(userdata);
        const char* address = nullptr;
        if (self.sd_->sd_bus_message_is_method_error(m, nullptr) || self.sd_->sd_bus_message_read(m, "s", &address) < 0) {
            std::fprintf(stderr, "%s: accessibility: the session bus gave no accessibility bus\n", ModuleFileName().c_str());
            return 0;
        }
        // Checked again, because two status messages may each have asked for the address before
        // the first answer came. The address points into the message and is copied into a string
        // by this call.
        if (!self.a11y_) self.ConnectAccessibilityBus(address);
        return 0;
    };
    sd_->sd_bus_call_method_async(session_->Bus(), nullptr, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                  "GetAddress", onAddress, this, "");
}

// Opens a client connection to the address, without waiting for the bus, and registers the handler
// for incoming calls. Each step runs only if those before it succeeded, so r holds the first
// failure. The address and the client mode must be set before the start.
void TBridge::ConnectAccessibilityBus(const std::string& address) {
    sd_ = SdBus();
    if (sd_ == nullptr) return;
    sd_bus* bus = nullptr;
    int r = sd_->sd_bus_new(&bus);
    if (r >= 0) r = sd_->sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_->sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_->sd_bus_start(bus);
    if (r >= 0) r = sd_->sd_bus_add_fallback(bus, nullptr, kObjectPrefix, &TBridge::OnMethodCall, this);
    if (r < 0) {
        // No TBusConnection owns the bus yet, so it is released here.
        if (bus != nullptr) sd_->sd_bus_flush_close_unref(bus);
        return Complain("cannot connect to the accessibility bus", r);
    }
    a11y_ = std::make_unique<TBusConnection>(bus, [this] { Lost(true); });
    // The bus's first answer comes after its answer to Hello: the unique name is known then, and
    // asking for it does not wait.
    auto onHello = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
        auto& self = *static_cast<TBridge*>(userdata);
        if (self.sd_->sd_bus_message_is_method_error(m, nullptr)) return 0;
        self.Embed();
        return 0;
    };
    sd_->sd_bus_call_method_async(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetId", onHello, this, "");
}

// Offers the program's root object to the registry as a pair of bus name and path; the reply is
// the same kind of pair for the parent object. It is called from the connection's own callback, so
// a11y_ is set.
void TBridge::Embed() {
    const char* unique = nullptr;
    if (sd_->sd_bus_get_unique_name(a11y_->Bus(), &unique) < 0 || unique == nullptr) return;
    uniqueName_ = unique;
    auto onEmbedded = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
        auto& self = *static_cast<TBridge*>(userdata);
        const char* name = nullptr;
        const char* path = nullptr;
        if (self.sd_->sd_bus_message_is_method_error(m, nullptr) || self.sd_->sd_bus_message_read(m, "(so)", &name, &path) < 0) {
            std::fprintf(stderr, "%s: accessibility: the registry did not take the application\n", ModuleFileName().c_str());
            return 0;
        }
        // Both strings belong to the message and are copied before it goes.
        self.desktopName_ = name;
        self.desktopPath_ = path;
        self.embedded_ = true;
        // The present state becomes the base for comparison, so that only what changes after
        // registration is told.
        self.SnapshotMemos();
        return 0;
    };
    sd_->sd_bus_call_method_async(a11y_->Bus(), nullptr, "org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Socket",
                                  "Embed", onEmbedded, this, "(so)", unique, kRootPath);
}

void TBridge::Lost(bool accessibilityBus) {
    // Dropped from the loop's calls, not from inside the connection's own processing.
    Application->CallAt(TApplication::TClock::now(), [this, accessibilityBus] {
        if (accessibilityBus) {
            // A loss may be queued more than once before this runs; the later calls find a11y_
            // empty and print nothing.
            if (a11y_) std::fprintf(stderr, "%s: accessibility: the accessibility bus went away\n", ModuleFileName().c_str());
            a11y_.reset();
            embedded_ = false;
        } else {
            session_.reset();
        }
    });
}

// Records texts, carets, focus and active forms without sending anything. Button captions are not
// taken here; ControlChanged records one when it first meets the button.
void TBridge::SnapshotMemos() {
    memos_.clear();
    focused_ = nullptr;
    for (TForm* form : Application->Forms()) {
        activeForms_[form] = form->WindowFocused();
        for (TControl* control : form->Controls()) {
            if (const auto* memo = dynamic_cast<const TMemo*>(control))
                memos_[control] = {memo->Document().Text(), memo->Document().Caret(), memo->Document().Anchor()};
            // A control counts as focused only while its window has the focus too, the same rule
            // as in FocusChanged.
            if (control->Focused() && form->WindowFocused()) focused_ = control;
        }
    }
}

// Events: Object, Window and Focus signals of the accessible that changed, with the event's
// kind, two numbers, one value and no properties.
void TBridge::Emit(const std::string& path, const char* interface, const char* member, const char* minor, int detail1,
                   int detail2, char anyType, const void* any) {
    if (!Live()) return;
    sd_bus_message* m = nullptr;
    if (sd_->sd_bus_message_new_signal(a11y_->Bus(), &m, path.c_str(), interface, member) < 0) return;
    // The variant's signature is the single type letter. For 's' the argument any is the character
    // pointer itself, for 'i' it points to a 32-bit integer, as sd_bus_message_append_basic
    // expects.
    const char signature[2] = {anyType, '\0'};
    bool ok = sd_->sd_bus_message_append(m, "sii", minor, detail1, detail2) >= 0 &&
              sd_->sd_bus_message_open_container(m, 'v', signature) >= 0 &&
              sd_->sd_bus_message_append_basic(m, anyType, any) >= 0 && sd_->sd_bus_message_close_container(m) >= 0 &&
              sd_->sd_bus_message_append(m, "a{sv}", 0) >= 0;
    // A message that failed halfway is dropped unsent. Sending takes its own reference, so the one
    // held here is released in both cases.
    if (ok) sd_->sd_bus_send(a11y_->Bus(), m, nullptr);
    sd_->sd_bus_message_unref(m);
}

void TBridge::EmitState(TComponent& component, const char* state, bool on) {
    const std::int32_t zero = 0;
    Emit(PathOf(component), "org.a11y.atspi.Event.Object", "StateChanged", state, on ? 1 : 0, 0, 'i', &zero);
}

// Tells first whether the window became active, then which control gained or lost the focus. An
// unknown form starts as inactive in activeForms_, so its first activation is told.
void TBridge::FocusChanged(TForm& form) {
    if (!Live()) return;
    const std::int32_t zero = 0;
    const bool active = form.WindowFocused();
    if (activeForms_[&form] != active) {
        activeForms_[&form] = active;
        EmitState(form, "active", active);
        Emit(PathOf(form), "org.a11y.atspi.Event.Window", active ? "Activate" : "Deactivate", "", 0, 0, 'i', &zero);
    }
    TControl* now = active ? form.ActiveControl() : nullptr;
    // When the focus goes from form A to form B and B reports first, focused_ is already B's
    // control as A reports its loss. Without this return, A's report would take the focus from B's
    // control.
    if (now == nullptr && focused_ != nullptr && focused_->Parent() != &form) return;  // another form's
    if (now == focused_) return;
    // The old control loses its state before the new one gains it, so no two controls are told
    // focused at once.
    if (focused_ != nullptr) EmitState(*const_cast<TControl*>(focused_), "focused", false);
    focused_ = now;
    if (now != nullptr) {
        EmitState(*now, "focused", true);
        Emit(PathOf(*now), "org.a11y.atspi.Event.Focus", "Focus", "", 0, 0, 'i', &zero);
    }
}

// Compares a button's caption or a memo's text, caret and selection with what was last told, and
// sends only the differences. A control met for the first time is recorded and nothing is sent.
void TBridge::ControlChanged(TControl& control) {
    if (!Live()) return;
    if (const auto* button = dynamic_cast<const TPushButton*>(&control)) {
        const std::string caption = button->GetCaption();
        auto [known, added] = names_.try_emplace(&control, caption);
        if (!added && known->second != caption) {
            known->second = caption;
            Emit(PathOf(control), "org.a11y.atspi.Event.Object", "PropertyChange", "accessible-name", 0, 0, 's',
                 caption.c_str());
        }
        return;
    }
    const auto* memo = dynamic_cast<const TMemo*>(&control);
    if (memo == nullptr) return;
    const text::TTextDocument& document = memo->Document();
    auto [state, added] = memos_.try_emplace(&control, TTextState{document.Text(), document.Caret(), document.Anchor()});
    if (added) return;
    const std::string path = PathOf(control);
    const std::string& text = document.Text();
    if (state->second.text != text) {
        // One deletion and one insertion at the same offset describe the change. From "cat" to
        // "cut" the signals are delete at 1, length 1, "a", then insert at 1, length 1, "u";
        // applied in this order they turn the old text into the new.
        const TTextEdit edit = Difference(state->second.text, text);
        const int offset = static_cast<int>(edit.offset);
        if (!edit.removed.empty())
            Emit(path, "org.a11y.atspi.Event.Object", "TextChanged", "delete", offset,
                 static_cast<int>(CharCount(edit.removed)), 's', edit.removed.c_str());
        if (!edit.inserted.empty())
            Emit(path, "org.a11y.atspi.Event.Object", "TextChanged", "insert", offset,
                 static_cast<int>(CharCount(edit.inserted)), 's', edit.inserted.c_str());
        state->second.text = text;
    }
    // Must be read before the stored caret and anchor are overwritten at the end.
    const bool selectionBefore = state->second.caret != state->second.anchor;
    const bool selectionMoved = state->second.anchor != document.Anchor() || state->second.caret != document.Caret();
    if (state->second.caret != document.Caret()) {
        const std::int32_t zero = 0;
        // The document counts bytes, the bus counts characters: a caret after "é", at byte 2, is
        // told as 1.
        Emit(path, "org.a11y.atspi.Event.Object", "TextCaretMoved", "", static_cast<int>(CharOfByte(text, document.Caret())),
             0, 'i', &zero);
    }
    // A caret moving with no selection before or after sends no selection signal. Dropping a
    // selection does: anchor 2 and caret 5 becoming 5 and 5 sends this signal but no caret signal.
    if (selectionMoved && (selectionBefore || document.HasSelection())) {
        const std::int32_t zero = 0;
        Emit(path, "org.a11y.atspi.Event.Object", "TextSelectionChanged", "", 0, 0, 'i', &zero);
    }
    state->second.caret = document.Caret();
    state->second.anchor = document.Anchor();
}

// Both states get the same value: GetVisible for a control, Showing for a form.
void TBridge::VisibilityChanged(TComponent& component) {
    if (!Live()) return;
    bool visible = false;
    if (const auto* control = dynamic_cast<const TControl*>(&component)) visible = control->GetVisible();
    if (const auto* form = dynamic_cast<const TForm*>(&component)) visible = form->Showing();
    EmitState(component, "visible", visible);
    EmitState(component, "showing", visible);
}

// Runs even when not Live: the maps are keyed by address, and a new component at the same address
// would otherwise inherit the old one's number and text.
void TBridge::Destroyed(TComponent& component) {
    // The last form going is the end of the run: the buses close while the loop they joined is
    // still there.
    if (dynamic_cast<const TForm*>(&component) != nullptr) {
        const std::vector<TForm*>& forms = Application->Forms();
        // Holds whether or not the dying form has already left the application's list.
        if (forms.empty() || (forms.size() == 1 && forms.front() == &component)) {
            a11y_.reset();
            session_.reset();
            embedded_ = false;
        }
    }
    if (const auto id = ids_.find(&component); id != ids_.end()) {
        byId_.erase(id->second);
        ids_.erase(id);
    }
    memos_.erase(&component);
    names_.erase(&component);
    activeForms_.erase(&component);
    if (focused_ == &component) focused_ = nullptr;
}

// Gives a component its number on first use and the same one afterwards: the first named gets 1,
// the next 2. nextId_ only grows, so the path of a destroyed component does not pass to another.
std::string TBridge::PathOf(TComponent& component) {
    auto [it, added] = ids_.try_emplace(&component, nextId_);
    if (added) byId_[nextId_++] = &component;
    return "/org/a11y/atspi/accessible/" + std::to_string(it->second);
}

std::string TBridge::PathOf(const TNode& node) {
    switch (node.kind) {
        case TNode::Kind::Application: return kRootPath;
        case TNode::Kind::Form: return PathOf(*node.form);
        case TNode::Kind::Control: return PathOf(*node.control);
    }
    return kRootPath;
}

// Turns a path back into an object, or nothing for a path that is malformed, unknown or no longer
// in use; it hands out no new numbers.
std::optional<TBridge::TNode> TBridge::Resolve(const char* path) {
    if (path == nullptr) return std::nullopt;
    if (std::strcmp(path, kRootPath) == 0) return TNode{TNode::Kind::Application};
    constexpr std::string_view prefix = "/org/a11y/atspi/accessible/";
    const std::string_view p(path);
    if (p.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::string digits(p.substr(prefix.size()));
    // At most nine digits keep the value below 999,999,999 or equal to it, so stoul cannot throw
    // and the cast to unsigned loses nothing.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const auto id = byId_.find(static_cast<unsigned>(std::stoul(digits)));
    if (id == byId_.end()) return std::nullopt;
    // Only what is still among the application's forms and their controls.
    for (TForm* form : Application->Forms()) {
        if (form == id->second) return TNode{TNode::Kind::Form, form};
        for (TControl* control : form->Controls())
            if (control == id->second) return TNode{TNode::Kind::Control, form, control};
    }
    return std::nullopt;
}

}  // namespace platform::accessibility

// C linkage keeps the symbol's plain name, by which the loader looks it up. The bridge stays owned
// by the static object, so the caller must not delete it.
extern "C" platform::TAccessibilityObserver* simpledemo_accessibility_bridge() {
    static platform::accessibility::TInstalledBridge installed;
    return &installed.bridge;
}
