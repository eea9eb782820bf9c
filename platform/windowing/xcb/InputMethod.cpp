#include "windowing/InputMethod.h"


#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "windowing/Display.h"
#include "windowing/Hooks.h"
#include "windowing/Keyboard.h"
#include "windowing/KeyboardLibraries.h"
#include "windowing/Window.h"

namespace platform::windowing {
namespace {
// Only once an input method was created, which it is only with the library loaded.
const TImdkit& Im() { return *Imdkit(); }


// The styles tried, best first: the text in composition drawn by the window's client, then by
// the server at the spot, then in the server's own window; never a status drawn here.
constexpr std::uint32_t kPreeditStyles[] = {XCB_IM_PreeditCallbacks, XCB_IM_PreeditPosition, XCB_IM_PreeditNothing};
constexpr std::uint32_t kStatusStyles[] = {XCB_IM_StatusNothing, XCB_IM_StatusNone};
constexpr std::uint32_t kSpotStyles = XCB_IM_PreeditCallbacks | XCB_IM_PreeditPosition;

// More than any composition needs; a server that sends more is cut off there.
constexpr std::size_t kMaxPreeditCharacters = 4096;

// XIM_PREEDIT_DRAW's status bits, and XIM_PREEDIT_CARET's directions that move within a line.
constexpr std::uint32_t kDrawNoString = 1, kDrawNoFeedback = 2;
enum TCaretDirection : std::uint32_t { kForwardChar = 0, kBackwardChar = 1, kLineStart = 8, kLineEnd = 9, kAbsolute = 10 };

// The caret a window last told, kept whether or not its input context is made yet.
struct TSpot {
    xcb_window_t window = 0;
    TBounds caret{};
    int ascent = 0;
};

struct TContext {
    xcb_window_t window = 0;
    xcb_xic_t ic = 0;     // 0 until the server has made it
    bool failed = false;  // the server refused it: the window's keys stay ours
    std::uint32_t forwardMask = XCB_EVENT_MASK_KEY_PRESS;
    std::optional<xcb_point_t> spotSent;  // the spot as the server last heard it
    // The text in composition, a feedback for each character, and the caret among them.
    std::u32string preedit;
    std::vector<std::uint32_t> feedback;
    std::size_t preeditCaret = 0;
};

struct TInputMethod {
    std::uint32_t forwardMask = XCB_EVENT_MASK_KEY_PRESS;  // what the server asked of every context
    bool decided = false;  // XMODIFIERS read (when the client may first be made)
    bool keyboardStarted = false;
    std::string name;
    xcb_xim_t* xim = nullptr;
    bool open = false;
    // The input style, chosen from the server's list once it answered; 0 until then.
    std::uint32_t style = 0;
    std::vector<TContext> contexts;
    std::vector<TSpot> spots;
    xcb_window_t focused = 0;  // the top-level that has the keyboard focus, as far as told
    std::uint32_t lastKeyTime = 0;
    // What the replies to the server's preedit messages need, which the library does not send:
    // the server's window (from its connection message) and the protocol's atom.
    xcb_window_t serverWindow = 0;
    xcb_intern_atom_cookie_t protocolAtomCookie{};
    xcb_atom_t protocolAtom = XCB_NONE;
    xcb_intern_atom_cookie_t connectAtomCookie{};
    xcb_atom_t connectAtom = XCB_NONE;
};

TInputMethod& Method() {
    static TInputMethod method;
    return method;
}

TContext* ContextOf(xcb_window_t window) {
    for (TContext& context : Method().contexts)
        if (context.window == window) return &context;
    return nullptr;
}

TContext* ContextOfIc(xcb_xic_t ic) {
    if (ic == 0) return nullptr;
    for (TContext& context : Method().contexts)
        if (context.ic == ic) return &context;
    return nullptr;
}

TNativeWindow* TopLevel(xcb_window_t id) {
    TNativeWindow* window = TNativeWindow::Find(id);
    return window != nullptr && window->TopLevel() ? window : nullptr;
}

int ScreenNumber() {
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(Connection())); it.rem > 0; xcb_screen_next(&it), ++number)
        if (it.data->root == Root()) return number;
    return 0;
}

// Text from the server is not trusted to be well formed, and a NUL in it is no character.
std::string CleanCommit(const char* bytes, std::size_t length) {
    std::string out = ValidUtf8(std::string_view(bytes, length));
    std::erase(out, '\0');
    return out;
}

std::string CommittedText(xcb_xim_t* im, const char* text, std::uint32_t length) {
    if (text == nullptr || length == 0) return {};
    if (Im().xcb_xim_get_encoding(im) == XCB_XIM_UTF8_STRING)
        return CleanCommit(text, length);
    std::size_t converted = 0;
    char* utf8 = Im().xcb_compound_text_to_utf8(text, length, &converted);
    if (utf8 == nullptr) return {};
    std::string result = CleanCommit(utf8, converted);
    std::free(utf8);
    return result;
}

const TSpot* SpotOf(xcb_window_t window) {
    for (const TSpot& spot : Method().spots)
        if (spot.window == window) return &spot;
    return nullptr;
}

// The spot in the window: the baseline's start where the server draws the text there (over the
// spot), the caret's foot where only its candidates go by it (they open below the point).
xcb_point_t SpotPoint(const TSpot& spot, std::uint32_t style) {
    const int y = (style & XCB_IM_PreeditPosition) ? spot.caret.top + spot.ascent : spot.caret.top + spot.caret.height;
    return {static_cast<std::int16_t>(std::clamp(spot.caret.left, -32768, 32767)),
            static_cast<std::int16_t>(std::clamp(y, -32768, 32767))};
}

void SendSpot(TContext& context) {
    TInputMethod& m = Method();
    if (!m.open || context.ic == 0 || !(m.style & kSpotStyles)) return;
    const TSpot* spot = SpotOf(context.window);
    if (spot == nullptr) return;
    xcb_point_t point = SpotPoint(*spot, m.style);
    if (context.spotSent && context.spotSent->x == point.x && context.spotSent->y == point.y) return;
    xcb_xim_nested_list attributes = Im().xcb_xim_create_nested_list(m.xim, XCB_XIM_XNSpotLocation, &point, nullptr);
    if (attributes.data == nullptr) return;
    if (Im().xcb_xim_set_ic_values(m.xim, context.ic, nullptr, nullptr, XCB_XIM_XNPreeditAttributes, &attributes, nullptr))
        context.spotSent = point;
    std::free(attributes.data);
}

void FocusContext(TContext& context, bool in) {
    TInputMethod& m = Method();
    if (!m.open || context.ic == 0) return;
    if (in) {
        Im().xcb_xim_set_ic_focus(m.xim, context.ic);
        // A server keeps one place for its windows: tell it this window's again.
        context.spotSent.reset();
        SendSpot(context);
    } else {
        Im().xcb_xim_unset_ic_focus(m.xim, context.ic);
    }
}

// The text in composition as the window's client hears it: UTF-8, the caret and the converted
// part as byte offsets.
void TellPreedit(const TContext& context) {
    TNativeWindow* window = TopLevel(context.window);
    if (window == nullptr) return;
    TPreedit preedit;
    for (std::size_t i = 0; i < context.preedit.size(); ++i) {
        if (i == context.preeditCaret) preedit.caret = preedit.text.size();
        const std::size_t start = preedit.text.size();
        AppendUtf8(preedit.text, context.preedit[i]);
        const std::uint32_t feedback = i < context.feedback.size() ? context.feedback[i] : 0;
        if (!(feedback & (XCB_XIM_REVERSE | XCB_XIM_HIGHLIGHT))) continue;
        if (!preedit.highlighted.empty() && preedit.highlighted.back().second == start)
            preedit.highlighted.back().second = preedit.text.size();
        else
            preedit.highlighted.emplace_back(start, preedit.text.size());
    }
    if (context.preeditCaret >= context.preedit.size()) preedit.caret = preedit.text.size();
    window->Client().PreeditChanged(preedit);
}

void DropPreedit(TContext& context) {
    if (context.preedit.empty()) return;
    context.preedit.clear();
    context.feedback.clear();
    context.preeditCaret = 0;
    TellPreedit(context);
}

// The characters of a server's text, in the encoding the connection agreed on; what no text
// field shows (controls, NUL) is left out.
std::u32string PreeditCharacters(xcb_xim_t* im, const std::uint8_t* bytes, std::size_t length) {
    std::u32string characters;
    const std::string utf8 = CommittedText(im, reinterpret_cast<const char*>(bytes), static_cast<std::uint32_t>(length));
    ForEachUtf8(utf8, [&](const TUtf8Char& c, std::size_t) {
        if (c.code >= 0x20 && c.code != 0x7f) characters.push_back(c.code);
    });
    return characters;
}

// The library sends no reply to the server's preedit messages, and some servers hold back all
// that follows (commits too) until it comes: the reply goes as the protocol's short message.
void ReplyToServer(std::uint8_t opcode, std::uint16_t imId, std::uint16_t icId, std::uint32_t value) {
    TInputMethod& m = Method();
    if (m.serverWindow == 0) return;
    if (m.protocolAtom == XCB_NONE) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(Connection(), m.protocolAtomCookie, nullptr);
        if (reply == nullptr) return;
        m.protocolAtom = reply->atom;
        std::free(reply);
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 8;
    message.window = m.serverWindow;
    message.type = m.protocolAtom;
    std::uint8_t* data = message.data.data8;
    data[0] = opcode;
    const std::uint16_t words = 2;  // the body's length in 4-byte units
    std::memcpy(data + 2, &words, 2);
    std::memcpy(data + 4, &imId, 2);
    std::memcpy(data + 6, &icId, 2);
    std::memcpy(data + 8, &value, 4);
    xcb_send_event(Connection(), false, m.serverWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
}

void PreeditStarted(xcb_xim_t* /*im*/, xcb_xic_t ic, void* /*user*/) {
    if (TContext* context = ContextOfIc(ic)) DropPreedit(*context);
}

void PreeditDrawn(xcb_xim_t* im, xcb_xic_t ic, xcb_im_preedit_draw_fr_t* frame, void* /*user*/) {
    TContext* context = ContextOfIc(ic);
    if (context == nullptr || frame == nullptr) return;
    std::u32string& text = context->preedit;
    std::vector<std::uint32_t>& feedback = context->feedback;
    feedback.resize(text.size(), 0);
    const std::size_t first = std::min<std::size_t>(frame->chg_first, text.size());
    const std::size_t length = std::min<std::size_t>(frame->chg_length, text.size() - first);
    std::u32string inserted;
    if (!(frame->status & kDrawNoString) && frame->preedit_string != nullptr)
        inserted = PreeditCharacters(im, frame->preedit_string, frame->length_of_preedit_string);
    inserted.resize(std::min(inserted.size(), kMaxPreeditCharacters - (text.size() - length)));
    std::vector<std::uint32_t> marks(inserted.size(), 0);
    if (!(frame->status & kDrawNoFeedback) && frame->feedback_array.items != nullptr)
        for (std::size_t i = 0; i < marks.size() && i < frame->feedback_array.size; ++i)
            marks[i] = frame->feedback_array.items[i];
    text.replace(first, length, inserted);
    feedback.erase(feedback.begin() + static_cast<std::ptrdiff_t>(first),
                   feedback.begin() + static_cast<std::ptrdiff_t>(first + length));
    feedback.insert(feedback.begin() + static_cast<std::ptrdiff_t>(first), marks.begin(), marks.end());
    context->preeditCaret = std::min<std::size_t>(frame->caret, text.size());
    TellPreedit(*context);
}

void PreeditCaretMoved(xcb_xim_t* /*im*/, xcb_xic_t ic, xcb_im_preedit_caret_fr_t* frame, void* /*user*/) {
    TContext* context = ContextOfIc(ic);
    if (context == nullptr || frame == nullptr) return;
    std::size_t& caret = context->preeditCaret;
    const std::size_t size = context->preedit.size();
    switch (frame->direction) {
        case kForwardChar: caret = std::min(caret + 1, size); break;
        case kBackwardChar: caret = caret > 0 ? caret - 1 : 0; break;
        case kLineStart: caret = 0; break;
        case kLineEnd: caret = size; break;
        case kAbsolute: caret = std::min<std::size_t>(frame->position, size); break;
        default: break;
    }
    ReplyToServer(XCB_XIM_PREEDIT_CARET_REPLY, frame->input_method_ID, frame->input_context_ID,
                  static_cast<std::uint32_t>(caret));
    TellPreedit(*context);
}

void PreeditDone(xcb_xim_t* /*im*/, xcb_xic_t ic, void* /*user*/) {
    if (TContext* context = ContextOfIc(ic)) DropPreedit(*context);
}

void ContextMade(xcb_xim_t* im, xcb_xic_t ic, void* user) {
    TInputMethod& m = Method();
    const auto window = static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(user));
    TContext* context = ContextOf(window);
    if (context == nullptr || context->ic != 0 || context->failed) {
        // The window went while the server made it.
        if (ic != 0) Im().xcb_xim_destroy_ic(im, ic, nullptr, nullptr);
        return;
    }
    if (ic == 0) {
        context->failed = true;
        return;
    }
    context->ic = ic;
    if (m.focused == window) FocusContext(*context, true);
}

void MakeContext(xcb_window_t window) {
    TInputMethod& m = Method();
    if (m.style == 0 || ContextOf(window) != nullptr) return;
    TContext& made = m.contexts.emplace_back();
    made.window = window;
    made.forwardMask = m.forwardMask;
    std::uint32_t style = m.style;
    void* const user = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    bool asked = false;
    const TSpot* spot = (style & kSpotStyles) ? SpotOf(window) : nullptr;
    if (spot != nullptr) {
        xcb_point_t point = SpotPoint(*spot, style);
        xcb_xim_nested_list attributes = Im().xcb_xim_create_nested_list(m.xim, XCB_XIM_XNSpotLocation, &point, nullptr);
        if (attributes.data != nullptr) {
            asked = Im().xcb_xim_create_ic(m.xim, ContextMade, user, XCB_XIM_XNInputStyle, &style, XCB_XIM_XNClientWindow,
                                           &window, XCB_XIM_XNFocusWindow, &window, XCB_XIM_XNPreeditAttributes,
                                           &attributes, nullptr);
            if (asked) m.contexts.back().spotSent = point;
            std::free(attributes.data);
        }
    }
    if (!asked)
        asked = Im().xcb_xim_create_ic(m.xim, ContextMade, user, XCB_XIM_XNInputStyle, &style, XCB_XIM_XNClientWindow,
                                       &window, XCB_XIM_XNFocusWindow, &window, nullptr);
    if (!asked) m.contexts.back().failed = true;
}

std::uint32_t ChooseStyle(const std::vector<std::uint32_t>& offered) {
    for (const std::uint32_t preedit : kPreeditStyles)
        for (const std::uint32_t status : kStatusStyles)
            if (std::find(offered.begin(), offered.end(), preedit | status) != offered.end()) return preedit | status;
    // What every server takes, whatever it lists.
    return XCB_IM_PreeditNothing | XCB_IM_StatusNothing;
}

// XIMStyles: a count, two bytes unused, then the styles.
void StylesListed(xcb_xim_t* /*im*/, xcb_im_get_im_values_reply_fr_t* reply, void* /*user*/) {
    TInputMethod& m = Method();
    std::vector<std::uint32_t> offered;
    if (reply != nullptr)
        for (std::uint32_t i = 0; i < reply->im_attribute_returned.size; ++i) {
            const xcb_im_ximattribute_fr_t& attribute = reply->im_attribute_returned.items[i];
            const std::size_t length = attribute.value_length;
            if (attribute.value == nullptr || length < 4) continue;
            std::uint16_t count = 0;
            std::memcpy(&count, attribute.value, 2);
            for (std::size_t k = 0; k < count && 4 + 4 * (k + 1) <= length; ++k) {
                std::uint32_t style = 0;
                std::memcpy(&style, attribute.value + 4 + 4 * k, 4);
                offered.push_back(style);
            }
        }
    m.style = ChooseStyle(offered);
    if (TopLevel(m.focused) != nullptr) MakeContext(m.focused);
}

void Opened(xcb_xim_t* im, void* /*user*/) {
    TInputMethod& m = Method();
    m.open = true;
    m.forwardMask = XCB_EVENT_MASK_KEY_PRESS;
    // After a reconnection the old contexts mean nothing to the new server, nor its styles.
    for (TContext& context : m.contexts) DropPreedit(context);
    m.contexts.clear();
    m.style = 0;
    if (!Im().xcb_xim_get_im_values(im, StylesListed, nullptr, XCB_XIM_XNQueryInputStyle, nullptr))
        StylesListed(im, nullptr, nullptr);
}

void Disconnected(xcb_xim_t* /*im*/, void* /*user*/) {
    TInputMethod& m = Method();
    m.open = false;
    for (TContext& context : m.contexts) DropPreedit(context);
    m.contexts.clear();
    m.serverWindow = 0;
}

void EventMaskSet(xcb_xim_t* /*im*/, xcb_xic_t ic, std::uint32_t forwardMask, std::uint32_t /*syncMask*/,
                  void* /*user*/) {
    if (ic == 0) {
        Method().forwardMask = forwardMask;
        for (TContext& context : Method().contexts) context.forwardMask = forwardMask;
    } else if (TContext* context = ContextOfIc(ic)) {
        context->forwardMask = forwardMask;
    }
}

// A key the server did not want: decoded as if it had come straight from the X server.
void KeyForwardedBack(xcb_xim_t* /*im*/, xcb_xic_t ic, xcb_key_press_event_t* event, void* /*user*/) {
    const TContext* context = ContextOfIc(ic);
    if (context == nullptr || event == nullptr) return;
    const std::uint8_t type = event->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
    TNativeWindow* window = TopLevel(context->window);
    if (window == nullptr) return;
    if (const auto key = DecodeKey(*event, type == XCB_KEY_PRESS)) window->Client().Key(*key);
}

void Committed(xcb_xim_t* im, xcb_xic_t ic, std::uint32_t flag, char* text, std::uint32_t length,
               std::uint32_t* keysyms, std::size_t keysymCount, void* /*user*/) {
    const TContext* context = ContextOfIc(ic);
    if (context == nullptr) return;
    TNativeWindow* window = TopLevel(context->window);
    if (window == nullptr) return;
    TKeyInput key;
    key.time = Method().lastKeyTime;
    if ((flag & XCB_XIM_LOOKUP_KEYSYM) && keysyms != nullptr && keysymCount > 0)
        key.keysym = key.latinKeysym = keysyms[0];
    if (flag & XCB_XIM_LOOKUP_CHARS) key.text = CommittedText(im, text, length);
    if (key.text.empty() && key.keysym == 0) return;
    window->Client().Key(key);
}

void Start() {
    TInputMethod& m = Method();
    // xcb-imdkit is loaded now, after the first picture; where it cannot be, it has said why.
    if (Imdkit() == nullptr) {
        m.name.clear();
        return;
    }
    const std::string modifier = "@im=" + m.name;
    m.xim = Im().xcb_xim_create(Connection(), ScreenNumber(), modifier.c_str());
    if (m.xim == nullptr) {
        m.name.clear();
        return;
    }
    xcb_xim_im_callback callbacks{};
    callbacks.set_event_mask = EventMaskSet;
    callbacks.forward_event = KeyForwardedBack;
    callbacks.commit_string = Committed;
    callbacks.preedit_start = PreeditStarted;
    callbacks.preedit_draw = PreeditDrawn;
    callbacks.preedit_caret = PreeditCaretMoved;
    callbacks.preedit_done = PreeditDone;
    callbacks.disconnected = Disconnected;
    Im().xcb_xim_set_im_callback(m.xim, &callbacks, nullptr);
    Im().xcb_xim_set_use_utf8_string(m.xim, true);
    // A server that knows no UTF-8 commits compound text, whose tables want making once.
    Im().xcb_compound_text_init();
    // Asked now, looked at when the server first speaks, long after the answers came.
    xcb_connection_t* const c = Connection();
    m.protocolAtomCookie = xcb_intern_atom(c, 0, std::strlen("_XIM_PROTOCOL"), "_XIM_PROTOCOL");
    m.connectAtomCookie = xcb_intern_atom(c, 0, std::strlen("_XIM_XCONNECT"), "_XIM_XCONNECT");
    // With no such server now the client watches the root's server list, and opens when the
    // server comes; meanwhile keys go the usual way.
    Im().xcb_xim_open(m.xim, Opened, true, nullptr);
}

// Reads XMODIFIERS once and makes the client where it names a server.
void StartIfNamed() {
    TInputMethod& m = Method();
    if (!m.decided) {
        m.decided = true;
        m.name = InputMethodName(std::getenv("XMODIFIERS"));
    }
    if (!m.name.empty() && m.xim == nullptr) Start();
}

xcb_atom_t Answered(xcb_intern_atom_cookie_t& cookie, xcb_atom_t& atom) {
    if (atom != XCB_NONE || cookie.sequence == 0) return atom;
    if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(Connection(), cookie, nullptr)) {
        atom = reply->atom;
        std::free(reply);
    }
    cookie.sequence = 0;
    return atom;
}

// What the replies need of the server's messages: its window, from its answer to the connection
// (which the library reads but does not call its own), and each XIM_PREEDIT_START that the library
// took, which wants its reply.
void NoteServerMessage(const xcb_generic_event_t& event, bool taken) {
    if ((event.response_type & 0x7F) != XCB_CLIENT_MESSAGE) return;
    TInputMethod& m = Method();
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
    if (message.format == 32 && message.type == Answered(m.connectAtomCookie, m.connectAtom) && message.type != XCB_NONE) {
        m.serverWindow = message.data.data32[0];
    } else if (taken && message.format == 8 && message.type == Answered(m.protocolAtomCookie, m.protocolAtom) &&
               message.type != XCB_NONE && message.data.data8[0] == XCB_XIM_PREEDIT_START) {
        std::uint16_t imId = 0, icId = 0;
        std::memcpy(&imId, message.data.data8 + 4, 2);
        std::memcpy(&icId, message.data.data8 + 6, 2);
        // -1: no limit to the text's length.
        ReplyToServer(XCB_XIM_PREEDIT_START_REPLY, imId, icId, 0xFFFFFFFFu);
    }
}

void NoteFocus(const xcb_focus_in_event_t& e, bool in) {
    // The same focus changes that the window itself believes.
    if (e.mode == XCB_NOTIFY_MODE_GRAB || e.mode == XCB_NOTIFY_MODE_UNGRAB) return;
    if (e.detail == XCB_NOTIFY_DETAIL_POINTER) return;
    if (!in && e.detail == XCB_NOTIFY_DETAIL_INFERIOR) return;
    if (TopLevel(e.event) == nullptr) return;
    TInputMethod& m = Method();
    if (in) {
        m.focused = e.event;
        if (m.keyboardStarted) StartIfNamed();
    } else if (m.focused == e.event) {
        m.focused = 0;
    }
    if (TContext* context = ContextOf(e.event)) {
        FocusContext(*context, in);
    } else if (in && m.open) {
        MakeContext(e.event);
    }
}

void Forget(xcb_window_t window) {
    TInputMethod& m = Method();
    const auto it = std::find_if(m.contexts.begin(), m.contexts.end(),
                                 [&](const TContext& context) { return context.window == window; });
    if (it == m.contexts.end()) return;
    if (m.open && it->ic != 0) Im().xcb_xim_destroy_ic(m.xim, it->ic, nullptr, nullptr);
    m.contexts.erase(it);
    if (m.focused == window) m.focused = 0;
    std::erase_if(m.spots, [&](const TSpot& spot) { return spot.window == window; });
}

}  // namespace

std::string InputMethodName(const char* xmodifiers) {
    if (xmodifiers == nullptr) return {};
    const char* start = std::strstr(xmodifiers, "@im=");
    if (start == nullptr) return {};
    start += 4;
    const char* end = std::strchr(start, '@');
    std::string name = end ? std::string(start, end) : std::string(start);
    if (name == "none" || name == "NONE") return {};
    return name;
}

bool InputMethodStarted() { return Method().xim != nullptr; }

bool InputMethodActive(const TNativeWindow& window) {
    const TContext* context = ContextOf(window.Id());
    return Method().open && context != nullptr && context->ic != 0;
}

bool FilterInputMethodEvent(const xcb_generic_event_t& event) {
    TInputMethod& m = Method();
    if (m.xim == nullptr) return false;
    // The library reads the event and keeps no pointer to it.
    const bool taken = Im().xcb_xim_filter_event(m.xim, const_cast<xcb_generic_event_t*>(&event));
    NoteServerMessage(event, taken);
    return taken;
}

void KeyboardStarted() {
    TInputMethod& m = Method();
    m.keyboardStarted = true;
    if (TopLevel(m.focused) != nullptr) StartIfNamed();
}

void SetInputMethodSpot(const TNativeWindow& window, const TBounds& caret, int ascent) {
    TInputMethod& m = Method();
    auto it = std::find_if(m.spots.begin(), m.spots.end(), [&](const TSpot& spot) { return spot.window == window.Id(); });
    if (it == m.spots.end()) it = m.spots.insert(m.spots.end(), TSpot{window.Id()});
    it->caret = caret;
    it->ascent = ascent;
    if (TContext* context = ContextOf(window.Id())) SendSpot(*context);
}

bool NoteInputMethodFocus(const xcb_generic_event_t& event) {
    // Noted before the client is made too: the keyboard's start makes it for the focused window.
    NoteFocus(reinterpret_cast<const xcb_focus_in_event_t&>(event), (event.response_type & 0x7F) == XCB_FOCUS_IN);
    return false;
}

bool ForgetInputContext(const xcb_generic_event_t& event) {
    if (Method().xim == nullptr) return false;
    const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
    if (e.event == e.window) Forget(e.window);
    return false;
}

bool ForwardKeyToInputMethod(TNativeWindow& window, const xcb_key_press_event_t& event) {
    if (!window.TopLevel()) return false;
    TInputMethod& m = Method();
    // Keys come to the window that has the focus.
    m.focused = window.Id();
    m.lastKeyTime = event.time;
    if (m.xim == nullptr) {
        StartIfNamed();
        return false;
    }
    if (!m.open) return false;
    const TContext* context = ContextOf(window.Id());
    if (context == nullptr) {
        MakeContext(window.Id());
        return false;
    }
    if (context->ic == 0) return false;
    const bool press = (event.response_type & 0x7F) == XCB_KEY_PRESS;
    if (!(context->forwardMask & (press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE))) return false;
    xcb_key_press_event_t copy = event;
    return Im().xcb_xim_forward_event(m.xim, context->ic, &copy);
}

}  // namespace platform::windowing
