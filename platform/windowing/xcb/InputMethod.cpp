#include "windowing/InputMethod.h"


#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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


struct TContext {
    xcb_window_t window = 0;
    xcb_xic_t ic = 0;     // 0 until the server has made it
    bool failed = false;  // the server refused it: the window's keys stay ours
    std::uint32_t forwardMask = XCB_EVENT_MASK_KEY_PRESS;
};

struct TInputMethod {
    std::uint32_t forwardMask = XCB_EVENT_MASK_KEY_PRESS;  // what the server asked of every context
    bool decided = false;  // XMODIFIERS read (at the first key)
    std::string name;
    xcb_xim_t* xim = nullptr;
    bool open = false;
    std::vector<TContext> contexts;
    xcb_window_t focused = 0;  // the top-level that has the keyboard focus, as far as told
    std::uint32_t lastKeyTime = 0;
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

void FocusContext(const TContext& context, bool in) {
    TInputMethod& m = Method();
    if (!m.open || context.ic == 0) return;
    if (in)
        Im().xcb_xim_set_ic_focus(m.xim, context.ic);
    else
        Im().xcb_xim_unset_ic_focus(m.xim, context.ic);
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
    if (ContextOf(window) != nullptr) return;
    m.contexts.push_back({window, 0, false, m.forwardMask});
    std::uint32_t style = XCB_IM_PreeditNothing | XCB_IM_StatusNothing;
    if (!Im().xcb_xim_create_ic(m.xim, ContextMade, reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)),
                           XCB_XIM_XNInputStyle, &style, XCB_XIM_XNClientWindow, &window, XCB_XIM_XNFocusWindow,
                           &window, nullptr))
        m.contexts.back().failed = true;
}

void Opened(xcb_xim_t* /*im*/, void* /*user*/) {
    TInputMethod& m = Method();
    m.open = true;
    m.forwardMask = XCB_EVENT_MASK_KEY_PRESS;
    // After a reconnection the old contexts mean nothing to the new server.
    m.contexts.clear();
    if (TopLevel(m.focused) != nullptr) MakeContext(m.focused);
}

void Disconnected(xcb_xim_t* /*im*/, void* /*user*/) {
    TInputMethod& m = Method();
    m.open = false;
    m.contexts.clear();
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
    // xcb-imdkit is loaded now, at the first key; where it cannot be, it has said why.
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
    callbacks.disconnected = Disconnected;
    Im().xcb_xim_set_im_callback(m.xim, &callbacks, nullptr);
    Im().xcb_xim_set_use_utf8_string(m.xim, true);
    // A server that knows no UTF-8 commits compound text, whose tables want making once.
    Im().xcb_compound_text_init();
    // With no such server now the client watches the root's server list, and opens when the
    // server comes; meanwhile keys go the usual way.
    Im().xcb_xim_open(m.xim, Opened, true, nullptr);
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
    } else if (m.focused == e.event) {
        m.focused = 0;
    }
    if (const TContext* context = ContextOf(e.event)) {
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
    return Im().xcb_xim_filter_event(m.xim, const_cast<xcb_generic_event_t*>(&event));
}

bool NoteInputMethodFocus(const xcb_generic_event_t& event) {
    if (Method().xim == nullptr) return false;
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
    if (!m.decided) {
        m.decided = true;
        m.name = InputMethodName(std::getenv("XMODIFIERS"));
    }
    if (m.name.empty()) return false;
    // Keys come to the window that has the focus.
    m.focused = window.Id();
    m.lastKeyTime = event.time;
    if (m.xim == nullptr) {
        Start();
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
