#include "windowing/EventTable.h"

#include <array>
#include <cstdint>

#include "windowing/Display.h"
#include "windowing/DragAndDrop.h"
#include "windowing/Events.h"
#include "windowing/Hooks.h"
#include "windowing/InputMethod.h"
#include "windowing/Keyboard.h"
#include "windowing/SelectionTransfer.h"
#include "windowing/Selections.h"
#include "windowing/Window.h"
#include "windowing/XcbBackend.h"
#include "windowing/XcbWindow.h"

namespace platform::windowing {

namespace {

// A part's handler: true when the event was the part's alone, and nobody after it hears it.
using TPartHandler = bool (*)(const xcb_generic_event_t&);
// The window an event is about, by the field its kind names it in; 0 for none.
using TWindowOf = xcb_window_t (*)(const xcb_generic_event_t&);
using TWindowHandler = void (TXcbWindow::*)(const TServerEvent&);

struct TRoute {
    std::uint8_t kind;
    std::array<TPartHandler, 3> parts;  // heard first, in this order
    TWindowOf windowOf = nullptr;       // then the window it names, where that is one of the program's
    TWindowHandler window = nullptr;
};

// The window a field of the event names.
template <class Event>
struct TEventOf;
template <class Event>
struct TEventOf<xcb_window_t Event::*> {
    using Type = Event;
};
template <auto field>
xcb_window_t Named(const xcb_generic_event_t& event) {
    using Event = typename TEventOf<decltype(field)>::Type;
    return reinterpret_cast<const Event&>(event).*field;
}

// A structure event reports on the window itself, or on a child of it for its parent: only the
// first is the window's.
template <class Event>
xcb_window_t Itself(const xcb_generic_event_t& event) {
    const auto& e = reinterpret_cast<const Event&>(event);
    return e.event == e.window ? e.window : 0;
}

// The input method's library picks its own messages out of any kind of event, so it hears every
// kind first, focus changes apart (it is told of those as they are).
constexpr TPartHandler InputMethod = FilterInputMethodEvent;

using Key = xcb_key_press_event_t;
using Button = xcb_button_press_event_t;
using Motion = xcb_motion_notify_event_t;
using Focus = xcb_focus_in_event_t;
using Expose = xcb_expose_event_t;
using Configure = xcb_configure_notify_event_t;
using Map = xcb_map_notify_event_t;
using Unmap = xcb_unmap_notify_event_t;
using Destroy = xcb_destroy_notify_event_t;
using Reparent = xcb_reparent_notify_event_t;
using Property = xcb_property_notify_event_t;
using Message = xcb_client_message_event_t;
using W = TXcbWindow;

constexpr TRoute kRoutes[] = {
    // kind                  parts, in order                                          then the window
    {XCB_KEY_PRESS,         {InputMethod},                                           Named<&Key::event>, &W::OnKey},
    {XCB_KEY_RELEASE,       {InputMethod},                                           Named<&Key::event>, &W::OnKey},
    {XCB_BUTTON_PRESS,      {InputMethod},                                           Named<&Button::event>, &W::OnButtonPress},
    {XCB_BUTTON_RELEASE,    {InputMethod},                                           Named<&Button::event>, &W::OnButtonRelease},
    {XCB_MOTION_NOTIFY,     {InputMethod},                                           Named<&Motion::event>, &W::OnMotionNotify},
    {XCB_FOCUS_IN,          {NoteInputMethodFocus},                                  Named<&Focus::event>, &W::OnFocus},
    {XCB_FOCUS_OUT,         {NoteInputMethodFocus},                                  Named<&Focus::event>, &W::OnFocus},
    {XCB_EXPOSE,            {InputMethod},                                           Named<&Expose::window>, &W::OnExpose},
    {XCB_CONFIGURE_NOTIFY,  {InputMethod},                                           Itself<Configure>, &W::OnConfigureNotify},
    {XCB_MAP_NOTIFY,        {InputMethod},                                           Itself<Map>, &W::OnMapNotify},
    {XCB_UNMAP_NOTIFY,      {InputMethod},                                           Itself<Unmap>, &W::OnUnmapNotify},
    {XCB_DESTROY_NOTIFY,    {ForgetInputContext, InputMethod, OnRequestorDestroyed}, Itself<Destroy>, &W::OnDestroyNotify},
    {XCB_REPARENT_NOTIFY,   {InputMethod},                                           Itself<Reparent>, &W::OnReparentNotify},
    {XCB_PROPERTY_NOTIFY,   {InputMethod, OnTransferProperty},                       Named<&Property::window>, &W::OnPropertyNotify},
    {XCB_CLIENT_MESSAGE,    {InputMethod, OnDropMessage},                            Named<&Message::window>, &W::OnClientMessage},
    {XCB_SELECTION_REQUEST, {InputMethod, OnSelectionRequest}},
    {XCB_SELECTION_CLEAR,   {InputMethod, OnSelectionClear}},
    {XCB_SELECTION_NOTIFY,  {InputMethod, OnSelectionNotify}},
};

// Every other kind: the keyboard extension's events, whose kind the server numbers at run time,
// and the kinds that nothing here handles (the input method's library may still want them).
constexpr TRoute kOtherKinds{0, {InputMethod, OnKeyboardEvent}};

const TRoute& RouteOf(std::uint8_t kind) {
    for (const TRoute& route : kRoutes)
        if (route.kind == kind) return route;
    return kOtherKinds;
}

}  // namespace

void HandleEvent(const xcb_generic_event_t& event) {
    // The top bit says that another client sent the event; the kind is the rest.
    const TRoute& route = RouteOf(event.response_type & 0x7F);
    for (const TPartHandler part : route.parts)
        if (part != nullptr && part(event)) return;
    if (route.window == nullptr) return;
    if (const xcb_window_t id = route.windowOf(event))
        if (TXcbWindow* window = TXcbWindow::Find(id)) (window->*route.window)(TServerEvent{event});
}

bool TXcbBackend::HandleArrivedEvents(const std::function<void(const std::function<void()>& handle)>& guard) {
    if (!DisplayIsOpen()) return false;
    bool any = false;
    while (TEvent event = NextEvent()) {
        any = true;
        guard([&] { HandleEvent(*event); });
        // What the event's handler asked of a selection the program owns is answered before the
        // next event is handled.
        CheckTransferDeadlines();
    }
    CheckTransferDeadlines();
    return any;
}

}  // namespace platform::windowing
