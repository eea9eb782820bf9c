// The program's objects as the accessibility bus asks for them: Accessible, Application,
// Component, Text, EditableText and Action, and their properties.

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "accessibility/Bridge.h"
#include "accessibility/TextAccess.h"
#include "base/Utf8.h"
#include "controls/Memo.h"
#include "forms/Form.h"
#include "forms/PushButton.h"

namespace platform::accessibility {

namespace {

// Names for TCallError, which Run sends as the name of the D-Bus error. Clients tell failures
// apart by these exact strings.
constexpr char kUnknownObject[] = "org.freedesktop.DBus.Error.UnknownObject";
constexpr char kUnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr char kUnknownProperty[] = "org.freedesktop.DBus.Error.UnknownProperty";
constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr char kNotSupported[] = "org.freedesktop.DBus.Error.NotSupported";
constexpr char kLimitsExceeded[] = "org.freedesktop.DBus.Error.LimitsExceeded";
constexpr char kFailed[] = "org.freedesktop.DBus.Error.Failed";

// Handle compares a call's interface with these, and Interfaces and the properties use them too,
// so what an object claims and what it answers share one spelling.
constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kApplication[] = "org.a11y.atspi.Application";
constexpr char kComponent[] = "org.a11y.atspi.Component";
constexpr char kText[] = "org.a11y.atspi.Text";
constexpr char kEditableText[] = "org.a11y.atspi.EditableText";
constexpr char kAction[] = "org.a11y.atspi.Action";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kCache[] = "org.a11y.atspi.Cache";

// A text that comes over the bus is taken up to this size, as much as a paste may bring.
constexpr std::size_t kMaxTextBytes = 64u << 20;

// The protocol's numbers.
enum TRole : std::uint32_t { kRoleFrame = 23, kRolePushButton = 43, kRoleText = 61, kRoleUnknown = 67, kRoleApplication = 75 };
// Bit numbers, not masks: GetState shifts a one by each. All of them lie below 32, so they fall
// into the first of its two words.
enum TState : unsigned {
    kActive = 1, kEditable = 7, kEnabled = 8, kFocusable = 11, kFocused = 12, kMultiLine = 17, kResizable = 21,
    kSensitive = 24, kShowing = 25, kVisible = 30
};
enum TCoordType : std::uint32_t { kScreen = 0, kWindow = 1, kParent = 2 };
constexpr std::uint32_t kLayerWidget = 3, kLayerWindow = 7;

// Thrown from any depth of a call's handling and turned into an error reply in Run. The name is
// only a pointer, so it must be a string that outlives the throw, as the constants above do.
struct TCallError {
    const char* name;
    std::string message;
};

}  // namespace

// One call from the bus, answered once: with its reply, or with the D-Bus error it earned.
class TCallHandler {
public:
    // Keeps references to the bridge and its table of sd-bus functions, and the call's pointer
    // without taking a reference of its own, so a handler must not outlive the call it was made
    // for.
    TCallHandler(TBridge& bridge, sd_bus_message* call) : bridge_(bridge), sd_(*bridge.sd_), call_(call) {}
    // Releases the reply after it was sent, and also the half-built one that is left when a
    // handler throws midway.
    ~TCallHandler() {
        if (reply_ != nullptr) sd_.sd_bus_message_unref(reply_);
    }

    // Answers the call whatever happens in Handle. The result is 1 in each case, which tells
    // sd-bus that the message is dealt with and needs no other handler.
    int Run() {
        try {
            Handle();
            // A member that returns no values still owes the caller an empty reply.
            if (reply_ == nullptr) Begin();
            sd_.sd_bus_send(nullptr, reply_, nullptr);
        } catch (const TCallError& error) {
            // The error is a message of its own, so values already appended to reply_ are never
            // sent. The text goes through "%s" because it can hold names from the caller, where a
            // percent sign would be read as a format.
            sd_.sd_bus_reply_method_errorf(call_, error.name, "%s", error.message.c_str());
        } catch (const std::exception& error) {
            sd_.sd_bus_reply_method_errorf(call_, kFailed, "%s", error.what());
        }
        return 1;
    }

private:
    using TNode = TBridge::TNode;
    using Kind = TNode::Kind;

    // Picks the handler by path, then by interface. The cache's path is tested before Resolve
    // because it stands for no object in the tree. An interface counts only if the node has it, so
    // Text on a button ends in Unknown; the handlers rely on that and use Memo() and Button()
    // without testing them again.
    void Handle() {
        const char* path = sd_.sd_bus_message_get_path(call_);
        interface_ = Or(sd_.sd_bus_message_get_interface(call_));
        member_ = Or(sd_.sd_bus_message_get_member(call_));
        if (path != nullptr && std::strcmp(path, "/org/a11y/atspi/cache") == 0 && Is(kCache, "GetItems")) {
            // Every object is asked for as it is needed; the cache starts empty.
            Begin();
            // In an sd-bus append an array's element count comes first, so the single 0 makes an
            // empty array of the type that GetItems must return.
            Append("a((so)(so)(so)iiassusau)", 0);
            return;
        }
        const std::optional<TNode> node = bridge_.Resolve(path);
        if (!node) throw TCallError{kUnknownObject, std::string("no accessible object at ") + Or(path)};
        node_ = *node;
        if (interface_ == kProperties) return Properties();
        if (interface_ == kAccessible) return AccessibleCall();
        if (interface_ == kApplication && node_.kind == Kind::Application) return ApplicationCall();
        if (interface_ == kComponent && node_.kind != Kind::Application) return ComponentCall();
        if (interface_ == kText && Memo()) return TextCall();
        if (interface_ == kEditableText && Memo()) return EditableTextCall();
        if (interface_ == kAction && Button()) return ActionCall();
        Unknown();
    }

    [[noreturn]] void Unknown() { throw TCallError{kUnknownMethod, interface_ + "." + member_ + " is not served here"}; }
    // A message may lack an interface, and a std::string must not be built from a null pointer.
    // The empty string matches no interface here, so such a call ends as an unknown method.
    static const char* Or(const char* s) { return s == nullptr ? "" : s; }
    bool Is(const char* interface, const char* member) const { return interface_ == interface && member_ == member; }
    bool Is(const char* member) const { return member_ == member; }

    // Serves both as the test for a memo and as the way to reach it: null for the application, for
    // a form and for any other control.
    TMemo* Memo() const { return node_.kind == Kind::Control ? dynamic_cast<TMemo*>(node_.control) : nullptr; }
    TPushButton* Button() const { return node_.kind == Kind::Control ? dynamic_cast<TPushButton*>(node_.control) : nullptr; }

    // Replies.
    void Begin() {
        // Does nothing once a reply exists, so Append can call it each time and a handler may call
        // it early.
        if (reply_ == nullptr) Check(sd_.sd_bus_message_new_method_return(call_, &reply_));
    }
    // The values pass through C varargs, so each must have the width its type letter asks for: 32
    // bits for i and u, an int for b, a const char* for s. That is why sizes are cast before they
    // come here, and why no std::string may be passed.
    template <typename... A>
    void Append(const char* types, A... values) {
        Begin();
        Check(sd_.sd_bus_message_append(reply_, types, values...));
    }
    // Unlike Append this does not start the reply, so Begin must come first. Each Open needs its
    // Close before the reply is sent; values appended in between land inside the container.
    void Open(char type, const char* contents) { Check(sd_.sd_bus_message_open_container(reply_, type, contents)); }
    void Close() { Check(sd_.sd_bus_message_close_container(reply_)); }
    void Check(int r) {
        if (r < 0) throw TCallError{kFailed, std::string("the reply could not be built: ") + std::strerror(-r)};
    }
    // Takes pointers to the places to fill. Each read goes on where the last one stopped, so a
    // handler must read the arguments in the order of the call's signature. A string read this way
    // points into the message and is not a copy.
    template <typename... A>
    void Read(const char* types, A... values) {
        if (sd_.sd_bus_message_read(call_, types, values...) < 0)
            throw TCallError{kInvalidArgs, member_ + " takes arguments of the types " + types};
    }
    // An object reference on this bus is a pair, the connection's unique name and the object's
    // path. This form is for the program's own objects, the next one for a pair known as strings.
    void Reference(const TNode& node) { Append("(so)", bridge_.uniqueName_.c_str(), bridge_.PathOf(node).c_str()); }
    void Reference(const std::string& name, const std::string& path) { Append("(so)", name.c_str(), path.c_str()); }

    // The tree.
    std::vector<TNode> Children() const {
        // The one source for GetChildren, GetChildAtIndex, ChildCount and GetIndexInParent, so
        // counts and indexes agree. Hidden forms and controls are not filtered out here; their
        // states tell that they do not show. A control has no children.
        std::vector<TNode> children;
        if (node_.kind == Kind::Application) {
            for (TForm* form : Application->Forms()) children.push_back({Kind::Form, form});
        } else if (node_.kind == Kind::Form) {
            // A control's node carries its form as well: Parent, States and Extents read it.
            for (TControl* control : node_.form->Controls()) children.push_back({Kind::Control, node_.form, control});
        }
        return children;
    }
    // Meant for forms and controls. For the application it would give the application again, so
    // both callers deal with that case first.
    TNode Parent() const {
        if (node_.kind == Kind::Control) return {Kind::Form, node_.form};
        return {Kind::Application};
    }
    // The application's parent is the desktop, an object on another connection. As long as no
    // desktop name is stored, the null path stands in for it.
    void ParentReference() {
        if (node_.kind == Kind::Application) {
            if (bridge_.desktopName_.empty())
                Reference(bridge_.uniqueName_, "/org/a11y/atspi/null");
            else
                Reference(bridge_.desktopName_, bridge_.desktopPath_);
        } else {
            Reference(Parent());
        }
    }
    std::string Name() const {
        switch (node_.kind) {
            case Kind::Application: return Application->Title;
            case Kind::Form: return node_.form->GetCaption();
            // Only a button has a caption to give; other controls, the memo among them, answer
            // with an empty name.
            case Kind::Control: return Button() ? Button()->GetCaption() : std::string();
        }
        return {};
    }
    std::uint32_t Role() const {
        if (node_.kind == Kind::Application) return kRoleApplication;
        if (node_.kind == Kind::Form) return kRoleFrame;
        if (Memo()) return kRoleText;
        if (Button()) return kRolePushButton;
        return kRoleUnknown;
    }
    static const char* RoleName(std::uint32_t role) {
        switch (role) {
            case kRoleApplication: return "application";
            case kRoleFrame: return "frame";
            case kRolePushButton: return "push button";
            case kRoleText: return "text";
            default: return "unknown";
        }
    }
    // Must agree with the choices in Handle: an interface listed here but not routed there would
    // fail on every call. The Properties interface is served for each object but not listed.
    std::vector<const char*> Interfaces() const {
        std::vector<const char*> list{kAccessible};
        if (node_.kind == Kind::Application) list.push_back(kApplication);
        if (node_.kind != Kind::Application) list.push_back(kComponent);
        if (Memo()) {
            list.push_back(kText);
            list.push_back(kEditableText);
        }
        if (Button()) list.push_back(kAction);
        return list;
    }
    // The application has no states. Forms and controls are always told as enabled and sensitive;
    // the rest depends on the moment of the call.
    std::vector<unsigned> States() const {
        std::vector<unsigned> states;
        if (node_.kind == Kind::Application) return states;
        states.insert(states.end(), {kEnabled, kSensitive});
        const bool formShowing = node_.form->Showing();
        if (node_.kind == Kind::Form) {
            states.push_back(kResizable);
            if (formShowing) states.insert(states.end(), {kVisible, kShowing});
            if (node_.form->WindowFocused()) states.push_back(kActive);
            return states;
        }
        TControl& control = *node_.control;
        if (control.GetVisible()) states.push_back(kVisible);
        // Visible is the control's own setting, showing also needs its form on the screen. A
        // visible memo on a hidden form is therefore visible but not showing.
        if (control.GetVisible() && formShowing) states.push_back(kShowing);
        if (control.CanFocus()) states.push_back(kFocusable);
        // A control can stay its form's focused one while another window has the keyboard, so the
        // window's focus is asked for too.
        if (control.Focused() && node_.form->WindowFocused()) states.push_back(kFocused);
        if (Memo()) states.insert(states.end(), {kEditable, kMultiLine});
        return states;
    }
    // Children lists only what lies under node_, so a copy of this handler is aimed at the parent
    // and its list searched for this node. The result is -1 for the application and for a node
    // that the parent does not list.
    int IndexInParent() const {
        if (node_.kind == Kind::Application) return -1;
        TBridge::TNode parent = Parent();
        TCallHandler probe(*this);
        probe.node_ = parent;
        const std::vector<TNode> siblings = probe.Children();
        for (std::size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].form == node_.form && siblings[i].control == node_.control) return static_cast<int>(i);
        return -1;
    }
    // Makes a probe, a handler that looks at another node during the same call. reply_ is left
    // null on purpose: if it were copied, both destructors would release the same message. node_
    // is not copied either, so the caller must set it before use.
    TCallHandler(const TCallHandler& other) : bridge_(other.bridge_), sd_(other.sd_), call_(other.call_) {}

    void AccessibleCall() {
        if (Is("GetChildAtIndex")) {
            std::int32_t index = 0;
            Read("i", &index);
            const std::vector<TNode> children = Children();
            if (index < 0 || static_cast<std::size_t>(index) >= children.size())
                throw TCallError{kInvalidArgs, "no child at index " + std::to_string(index)};
            return Reference(children[static_cast<std::size_t>(index)]);
        }
        if (Is("GetChildren")) {
            // Open writes to reply_ directly, which is still null at this point.
            Begin();
            Open('a', "(so)");
            for (const TNode& child : Children()) Reference(child);
            return Close();
        }
        if (Is("GetIndexInParent")) return Append("i", IndexInParent());
        if (Is("GetRelationSet")) return Append("a(ua(so))", 0);
        if (Is("GetRole")) return Append("u", Role());
        if (Is("GetRoleName") || Is("GetLocalizedRoleName")) return Append("s", RoleName(Role()));
        if (Is("GetState")) {
            std::uint32_t words[2] = {0, 0};
            // State n becomes bit n % 32 of word n / 32. Enabled (8) and sensitive (24) alone give
            // 0x01000100 in the first word and 0 in the second.
            for (const unsigned state : States()) words[state / 32] |= 1u << (state % 32);
            // The 2 is the array's length. Both words are sent even though the second stays 0.
            return Append("au", 2, words[0], words[1]);
        }
        if (Is("GetAttributes")) return Append("a{ss}", 0);
        if (Is("GetApplication")) return Reference(TNode{Kind::Application});
        if (Is("GetInterfaces")) {
            Begin();
            Open('a', "s");
            for (const char* name : Interfaces()) Append("s", name);
            return Close();
        }
        Unknown();
    }

    void ApplicationCall() {
        // The category does not change the answer, which is the locale for messages in each case.
        if (Is("GetLocale")) {
            std::uint32_t category = 0;
            Read("u", &category);
            return Append("s", Locale());
        }
        if (Is("GetApplicationBusAddress")) return Append("s", "");
        // The first protocol's listener calls: accepted, as the registry tells of listeners now.
        if (Is("RegisterEventListener") || Is("DeregisterEventListener")) return Begin();
        Unknown();
    }
    static const char* Locale() {
        // With a null locale setlocale only reports the current setting and changes nothing.
        const char* locale = std::setlocale(LC_MESSAGES, nullptr);
        return locale == nullptr ? "C" : locale;
    }

    // Extents: the client area of the form on the root window, and a control's place in it.
    TBounds Extents(std::uint32_t coordinates) const {
        // Starts from a place relative to the form's client area, where the form itself lies at 0,
        // 0, and adds the area's origin for screen coordinates. With the client area at 100, 200,
        // a control at 10, 20 is at 110, 220 on the screen and at 10, 20 for window and parent.
        // The application has no box and must not get here; Handle keeps it out.
        const TBounds client = node_.form->ClientOnScreen();
        TBounds box = node_.kind == Kind::Form ? TBounds{0, 0, client.width, client.height} : node_.control->Bounds();
        if (coordinates == kScreen) {
            box.left += client.left;
            box.top += client.top;
        } else if (coordinates != kWindow && coordinates != kParent) {
            throw TCallError{kInvalidArgs, "no such kind of coordinates: " + std::to_string(coordinates)};
        }
        // The form's parent is the application, which has no area of its own, so the form's place
        // is given on the screen: 100, 200 in the example above, where window coordinates give 0,
        // 0.
        if (coordinates == kParent && node_.kind == Kind::Form) {
            box.left = client.left;
            box.top = client.top;
        }
        return box;
    }
    void ComponentCall() {
        if (Is("GetExtents")) {
            std::uint32_t coordinates = 0;
            Read("u", &coordinates);
            const TBounds box = Extents(coordinates);
            return Append("(iiii)", box.left, box.top, box.width, box.height);
        }
        if (Is("GetPosition")) {
            std::uint32_t coordinates = 0;
            Read("u", &coordinates);
            const TBounds box = Extents(coordinates);
            return Append("ii", box.left, box.top);
        }
        if (Is("GetSize")) {
            // The size is the same in each kind of coordinates; the window's need no shift.
            const TBounds box = Extents(kWindow);
            return Append("ii", box.width, box.height);
        }
        if (Is("Contains") || Is("GetAccessibleAtPoint")) {
            std::int32_t x = 0, y = 0;
            std::uint32_t coordinates = 0;
            Read("iiu", &x, &y, &coordinates);
            const TBounds box = Extents(coordinates);
            // The right and bottom edges lie outside: a box at left 10 with width 50 holds x from
            // 10 to 59, and a box of width 0 holds no point.
            const bool inside = x >= box.left && y >= box.top && x < box.left + box.width && y < box.top + box.height;
            if (Is("Contains")) return Append("b", inside ? 1 : 0);
            if (inside && node_.kind == Kind::Form) {
                for (const TNode& child : Children()) {
                    // Extents measures node_, so a copy is aimed at the child and this handler's
                    // own node stays as it is.
                    TCallHandler probe(*this);
                    probe.node_ = child;
                    const TBounds place = probe.Extents(coordinates);
                    if (child.control->GetVisible() && x >= place.left && y >= place.top && x < place.left + place.width &&
                        y < place.top + place.height)
                        return Reference(child);
                }
            }
            return Reference(bridge_.uniqueName_, "/org/a11y/atspi/null");
        }
        if (Is("GetLayer")) return Append("u", node_.kind == Kind::Form ? kLayerWindow : kLayerWidget);
        if (Is("GetMDIZOrder")) return Append("n", static_cast<std::int16_t>(0));
        if (Is("GetAlpha")) return Append("d", 1.0);
        // Tells whether the control really has the focus after the request, since asking for it
        // may not be enough. A form or any other node that is no control gets false.
        if (Is("GrabFocus")) {
            if (node_.kind != Kind::Control) return Append("b", 0);
            node_.control->SetFocus();
            return Append("b", node_.control->Focused() ? 1 : 0);
        }
        Unknown();
    }

    // Text: offsets in characters; -1 as an end is the text's end.
    const std::string& Text() const { return Memo()->Document().Text(); }
    // Checks an offset from the bus and makes it unsigned. The count itself is allowed, as the
    // place behind the last character: for 5 characters 0 to 5 pass and 6 is refused. -1 passes
    // only where the caller lets it mean the end, and then gives 5.
    std::size_t Offset(std::int32_t offset, bool endMayBeMinusOne = false) const {
        const std::size_t count = CharCount(Text());
        if (endMayBeMinusOne && offset == -1) return count;
        if (offset < 0 || static_cast<std::size_t>(offset) > count)
            throw TCallError{kInvalidArgs, "offset " + std::to_string(offset) + " is outside the text of " +
                                               std::to_string(count) + " characters"};
        return static_cast<std::size_t>(offset);
    }
    void AppendRange(const TCharRange& range) {
        Append("sii", Substring(Text(), range).c_str(), static_cast<std::int32_t>(range.start),
               static_cast<std::int32_t>(range.end));
    }
    // Checks the number before the cast, as the bus can send any. LineEnd is taken for the highest
    // value; a boundary added behind it would be refused until this limit moves.
    TBoundary Boundary(std::uint32_t type) const {
        if (type > static_cast<std::uint32_t>(TBoundary::LineEnd)) throw TCallError{kInvalidArgs, "no such boundary"};
        return static_cast<TBoundary>(type);
    }
    // The document counts bytes and the bus counts characters. In UTF-8 the two part at the first
    // character beyond ASCII: in "aéb" the b is character 2 but byte 3.
    std::pair<std::size_t, std::size_t> SelectionChars() const {
        const text::TTextDocument& document = Memo()->Document();
        return {CharOfByte(Text(), document.SelectionStart()), CharOfByte(Text(), document.SelectionEnd())};
    }
    // The way back from characters to bytes. The anchor comes first and the caret second, so a
    // selection set over the bus leaves the caret at its end offset; equal values only move the
    // caret.
    void Select(std::size_t anchor, std::size_t caret) {
        Memo()->SelectText(ByteOfChar(Text(), anchor), ByteOfChar(Text(), caret));
    }
    void TextCall() {
        if (Is("GetText")) {
            std::int32_t start = 0, end = 0;
            Read("ii", &start, &end);
            // Only the end may be -1; as a start it is refused.
            const std::size_t from = Offset(start), to = Offset(end, true);
            if (to < from) throw TCallError{kInvalidArgs, "the end comes before the start"};
            return Append("s", Substring(Text(), {from, to}).c_str());
        }
        if (Is("SetCaretOffset")) {
            std::int32_t offset = 0;
            Read("i", &offset);
            const std::size_t at = Offset(offset);
            Select(at, at);
            return Append("b", 1);
        }
        if (Is("GetTextAtOffset") || Is("GetTextBeforeOffset") || Is("GetTextAfterOffset")) {
            std::int32_t offset = 0;
            std::uint32_t type = 0;
            Read("iu", &offset, &type);
            // The three calls share their arguments and checks, and differ only in which range
            // around the offset they give.
            const std::size_t at = Offset(offset);
            const TBoundary boundary = Boundary(type);
            if (Is("GetTextAtOffset")) return AppendRange(RangeAt(Text(), at, boundary));
            if (Is("GetTextBeforeOffset")) return AppendRange(RangeBefore(Text(), at, boundary));
            return AppendRange(RangeAfter(Text(), at, boundary));
        }
        if (Is("GetStringAtOffset")) {
            std::int32_t offset = 0;
            std::uint32_t granularity = 0;
            Read("iu", &offset, &granularity);
            // The same guard as in Boundary, here with Paragraph as the highest value.
            if (granularity > static_cast<std::uint32_t>(TGranularity::Paragraph)) throw TCallError{kInvalidArgs, "no such granularity"};
            return AppendRange(UnitAt(Text(), Offset(offset), static_cast<TGranularity>(granularity)));
        }
        if (Is("GetCharacterAtOffset")) {
            std::int32_t offset = 0;
            Read("i", &offset);
            const std::size_t at = Offset(offset);
            const std::string_view text = Text();
            const std::size_t byte = ByteOfChar(text, at);
            // The offset may stand behind the last character, where there is nothing to decode;
            // the answer is then 0.
            return Append("i", byte < text.size() ? static_cast<std::int32_t>(DecodeUtf8(text, byte).code) : 0);
        }
        // The memo's text has one font and colour throughout: no attributes to tell.
        if (Is("GetAttributes") || Is("GetAttributeRun")) {
            std::int32_t offset = 0;
            Read("i", &offset);
            // Called only for its check: an offset outside the text throws.
            Offset(offset);
            // No attributes, then the run they hold for, which is the whole text from 0 to its
            // character count.
            return Append("a{ss}ii", 0, 0, static_cast<std::int32_t>(CharCount(Text())));
        }
        if (Is("GetAttributeValue")) return Append("s", "");
        if (Is("GetDefaultAttributes") || Is("GetDefaultAttributeSet")) return Append("a{ss}", 0);
        if (Is("GetNSelections")) return Append("i", Memo()->Document().HasSelection() ? 1 : 0);
        if (Is("GetSelection")) {
            std::int32_t index = 0;
            Read("i", &index);
            if (index != 0 || !Memo()->Document().HasSelection()) throw TCallError{kInvalidArgs, "no such selection"};
            const auto [start, end] = SelectionChars();
            return Append("ii", static_cast<std::int32_t>(start), static_cast<std::int32_t>(end));
        }
        if (Is("AddSelection")) {
            std::int32_t start = 0, end = 0;
            Read("ii", &start, &end);
            // The offsets are checked before the test for a selection, so a bad offset is an error
            // even when the answer would have been false.
            const std::size_t from = Offset(start), to = Offset(end, true);
            // One selection at most, as the memo has.
            if (Memo()->Document().HasSelection()) return Append("b", 0);
            Select(from, to);
            return Append("b", 1);
        }
        if (Is("SetSelection")) {
            std::int32_t index = 0, start = 0, end = 0;
            Read("iii", &index, &start, &end);
            const std::size_t from = Offset(start), to = Offset(end, true);
            if (index != 0) throw TCallError{kInvalidArgs, "no such selection"};
            // Unlike AddSelection this replaces a selection that exists, and makes one where there
            // is none.
            Select(from, to);
            return Append("b", 1);
        }
        if (Is("RemoveSelection")) {
            std::int32_t index = 0;
            Read("i", &index);
            if (index != 0 || !Memo()->Document().HasSelection()) return Append("b", 0);
            // The text stays and only the selection goes: anchor and caret are both put where the
            // caret already is.
            const std::size_t caret = CharOfByte(Text(), Memo()->Document().Caret());
            Select(caret, caret);
            return Append("b", 1);
        }
        // These members belong to the interface, so the caller hears that they are not supported
        // instead of that they are unknown.
        if (Is("GetCharacterExtents") || Is("GetRangeExtents") || Is("GetOffsetAtPoint") || Is("GetBoundedRanges") ||
            Is("ScrollSubstringTo") || Is("ScrollSubstringToPoint"))
            throw TCallError{kNotSupported, "the text's geometry is not told"};
        Unknown();
    }

    // Reads the next argument, so it must be called at the string's turn. The size is checked
    // before the copy is made, and the result is a string of its own, independent of the message.
    std::string ReadText() {
        const char* text = nullptr;
        Read("s", &text);
        const std::size_t size = std::strlen(text);
        if (size > kMaxTextBytes) throw TCallError{kLimitsExceeded, "a text of " + std::to_string(size) + " bytes is too large"};
        return text;
    }
    void EditableTextCall() {
        if (Is("SetTextContents")) {
            const std::string text = ReadText();
            // The range is in bytes, from 0 to the size, so it covers the whole text without any
            // conversion.
            Memo()->ReplaceText(0, Text().size(), text);
            return Append("b", 1);
        }
        // The arguments are position, text and length, and the reads must keep that order. A
        // length that falls inside a character is taken to a character boundary by going to
        // characters and back, so the inserted text never ends in a broken UTF-8 sequence. A
        // length at or beyond the text's size changes nothing.
        if (Is("InsertText")) {
            std::int32_t position = 0, length = 0;
            Read("i", &position);
            const std::size_t at = Offset(position);
            std::string text = ReadText();
            Read("i", &length);
            // The length counts bytes; a negative one takes the whole text.
            if (length >= 0 && static_cast<std::size_t>(length) < text.size())
                text.resize(ByteOfChar(text, CharOfByte(text, static_cast<std::size_t>(length))));
            // An insertion is the replacement of an empty range, so both ends are the same byte.
            const std::size_t byte = ByteOfChar(Text(), at);
            Memo()->ReplaceText(byte, byte, text);
            return Append("b", 1);
        }
        if (Is("DeleteText")) {
            std::int32_t start = 0, end = 0;
            Read("ii", &start, &end);
            const std::size_t from = Offset(start), to = Offset(end, true);
            if (to < from) throw TCallError{kInvalidArgs, "the end comes before the start"};
            // Both ends are worked out on the old text before the replacement starts.
            Memo()->ReplaceText(ByteOfChar(Text(), from), ByteOfChar(Text(), to), "");
            return Append("b", 1);
        }
        if (Is("CopyText") || Is("CutText") || Is("PasteText"))
            throw TCallError{kNotSupported, "the clipboard needs a user's input event"};
        Unknown();
    }

    void ActionCall() {
        // Reads and checks the action's index. The members below call it left of a comma, so a
        // wrong index throws before any value is appended.
        auto index = [this] {
            std::int32_t i = 0;
            Read("i", &i);
            if (i != 0) throw TCallError{kInvalidArgs, "the button has one action, 0"};
        };
        if (Is("GetName")) return index(), Append("s", "press");
        if (Is("GetLocalizedName")) return index(), Append("s", "Press");
        if (Is("GetDescription")) return index(), Append("s", "Presses the button");
        if (Is("GetKeyBinding")) return index(), Append("s", "");
        // An array of one entry with three strings: name, description and key binding, the last of
        // them empty.
        if (Is("GetActions")) return Append("a(sss)", 1, "Press", "Presses the button", "");
        if (Is("DoAction")) {
            index();
            // As a user could: only a button that shows. The click comes from the loop, after the
            // answer: its handler may block or open a box, which no bus call should wait for.
            if (!Button()->GetVisible() || !node_.form->Showing()) return Append("b", 0);
            // The queued call runs when this handler is gone, so it captures the bridge and not
            // this. It keeps the button's path and not its pointer, because the button may be
            // destroyed in the meantime; the path is then resolved afresh, and a click is dropped
            // if no button is found there. The bridge itself must live until the call has run.
            TBridge& bridge = bridge_;
            const std::string path = bridge.PathOf(*node_.control);
            Application->CallAt(TApplication::TClock::now(), [&bridge, path] {
                if (const auto node = bridge.Resolve(path.c_str()); node && node->control != nullptr)
                    if (auto* button = dynamic_cast<TPushButton*>(node->control)) button->Click();
            });
            // True means that the click is queued, not that it has happened.
            return Append("b", 1);
        }
        Unknown();
    }

    // org.freedesktop.DBus.Properties, for the interfaces the object has.
    bool Property(const std::string& interface, const std::string& name) {
        // Shared by Get and GetAll: appends the value as a variant at the reply's current place
        // and returns true, or appends nothing and returns false for a name the node does not
        // have. The reply must have been begun.
        auto is = [&](const char* i, const char* n) { return interface == i && name == n; };
        if (is(kAccessible, "Name")) return Append("v", "s", Name().c_str()), true;
        if (is(kAccessible, "Description") || is(kAccessible, "HelpText")) return Append("v", "s", ""), true;
        if (is(kAccessible, "Locale")) return Append("v", "s", Locale()), true;
        if (is(kAccessible, "AccessibleId")) {
            const std::string id = node_.kind == Kind::Form ? node_.form->Name : node_.kind == Kind::Control ? node_.control->Name : "";
            return Append("v", "s", id.c_str()), true;
        }
        if (is(kAccessible, "ChildCount")) return Append("v", "i", static_cast<std::int32_t>(Children().size())), true;
        if (is(kAccessible, "Parent")) {
            // The value is a pair that ParentReference appends by itself, so the variant is opened
            // by hand around it.
            Open('v', "(so)");
            ParentReference();
            Close();
            return true;
        }
        if (node_.kind == Kind::Application) {
            if (is(kApplication, "ToolkitName")) return Append("v", "s", "platform"), true;
            if (is(kApplication, "Version")) return Append("v", "s", "1.0"), true;
            if (is(kApplication, "AtspiVersion")) return Append("v", "s", "2.1"), true;
            if (is(kApplication, "Id")) return Append("v", "i", static_cast<std::int32_t>(bridge_.applicationId_)), true;
        }
        // Answered only for a memo. For any other node these names fall through to false, even
        // though PropertyNames lists them.
        if (Memo()) {
            if (is(kText, "CharacterCount")) return Append("v", "i", static_cast<std::int32_t>(CharCount(Text()))), true;
            if (is(kText, "CaretOffset"))
                return Append("v", "i", static_cast<std::int32_t>(CharOfByte(Text(), Memo()->Document().Caret()))), true;
        }
        if (Button() && is(kAction, "NActions")) return Append("v", "i", 1), true;
        return false;
    }
    // Lists by interface alone, without regard to the node. Each name must be one that Property
    // knows, since a single unknown one turns the whole GetAll into an error. An interface without
    // an entry, such as Component, gives an empty dictionary.
    static std::vector<const char*> PropertyNames(const std::string& interface) {
        if (interface == kAccessible) return {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText"};
        if (interface == kApplication) return {"ToolkitName", "Version", "AtspiVersion", "Id"};
        if (interface == kText) return {"CharacterCount", "CaretOffset"};
        if (interface == kAction) return {"NActions"};
        return {};
    }
    void Properties() {
        const char* interface = nullptr;
        if (Is("Get")) {
            const char* name = nullptr;
            Read("ss", &interface, &name);
            // Begun here because Property opens a container for Parent. If the name is unknown,
            // the throw leaves this reply unsent.
            Begin();
            if (!Property(interface, name))
                throw TCallError{kUnknownProperty, std::string("no property ") + interface + "." + name};
            return;
        }
        if (Is("GetAll")) {
            Read("s", &interface);
            Begin();
            Open('a', "{sv}");
            for (const char* name : PropertyNames(interface)) {
                // Each entry of the dictionary is a container of its own, holding the name and
                // then the variant that Property appends.
                Open('e', "sv");
                Append("s", name);
                const bool known = Property(interface, name);
                Close();
                if (!known) throw TCallError{kUnknownProperty, std::string("no property ") + interface + "." + name};
            }
            return Close();
        }
        if (Is("Set")) {
            const char* name = nullptr;
            Read("ss", &interface, &name);
            // The one property that can be written. The number is kept in the bridge, so later
            // calls that ask for Id get it back. The value is read only after the names have
            // matched, as a variant that must hold a 32-bit integer.
            if (node_.kind == Kind::Application && std::strcmp(interface, kApplication) == 0 && std::strcmp(name, "Id") == 0) {
                std::int32_t id = 0;
                Read("v", "i", &id);
                bridge_.applicationId_ = id;
                return Begin();
            }
            throw TCallError{kInvalidArgs, std::string("the property ") + interface + "." + name + " cannot be set"};
        }
        Unknown();
    }

    TBridge& bridge_;
    const TSdBus& sd_;
    sd_bus_message* call_;
    // Owned by this handler, unlike call_; null until Begin.
    sd_bus_message* reply_ = nullptr;
    std::string interface_, member_;
    // The application until Handle has resolved the path, or until the maker of a probe sets it.
    TNode node_{Kind::Application};
};

// The plain function that sd-bus can call; userdata must be the TBridge, which then takes the
// message.
int TBridge::OnMethodCall(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    return static_cast<TBridge*>(userdata)->HandleCall(m);
}

// Only method calls are answered. For anything else the result 0 leaves the message to other
// handlers.
int TBridge::HandleCall(sd_bus_message* m) {
    std::uint8_t type = 0;
    if (sd_->sd_bus_message_get_type(m, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL) return 0;
    // The handler is a temporary: it serves this one call and releases its reply at the end of the
    // statement, after Run has sent it.
    return TCallHandler(*this, m).Run();
}

}  // namespace platform::accessibility
