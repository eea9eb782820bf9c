#include "windowing/StartupQueries.h"

#include <xcb/bigreq.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/xcb_xrm.h>
#include <xcb/xfixes.h>
// xkb.h names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "windowing/Reply.h"

namespace platform::windowing {

namespace {

struct TAtomName {
    TAtom atom;
    const char* name;
};

// Owner selections of the screen (the compositor's, the settings daemon's) are numbered after it.
constexpr TAtomName kAtomNames[] = {
    {TAtom::WM_PROTOCOLS, "WM_PROTOCOLS"},
    {TAtom::WM_DELETE_WINDOW, "WM_DELETE_WINDOW"},
    {TAtom::WM_STATE, "WM_STATE"},
    {TAtom::WM_CHANGE_STATE, "WM_CHANGE_STATE"},
    {TAtom::WM_CLIENT_MACHINE, "WM_CLIENT_MACHINE"},
    {TAtom::_NET_WM_PING, "_NET_WM_PING"},
    {TAtom::_NET_WM_NAME, "_NET_WM_NAME"},
    {TAtom::_NET_WM_ICON_NAME, "_NET_WM_ICON_NAME"},
    {TAtom::_NET_WM_ICON, "_NET_WM_ICON"},
    {TAtom::_NET_WM_PID, "_NET_WM_PID"},
    {TAtom::_NET_WM_STATE, "_NET_WM_STATE"},
    {TAtom::_NET_WM_STATE_HIDDEN, "_NET_WM_STATE_HIDDEN"},
    {TAtom::_NET_WM_STATE_MAXIMIZED_VERT, "_NET_WM_STATE_MAXIMIZED_VERT"},
    {TAtom::_NET_WM_STATE_MAXIMIZED_HORZ, "_NET_WM_STATE_MAXIMIZED_HORZ"},
    {TAtom::_NET_WM_STATE_FULLSCREEN, "_NET_WM_STATE_FULLSCREEN"},
    {TAtom::_NET_WM_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE"},
    {TAtom::_NET_WM_WINDOW_TYPE_NORMAL, "_NET_WM_WINDOW_TYPE_NORMAL"},
    {TAtom::_NET_WM_WINDOW_TYPE_DIALOG, "_NET_WM_WINDOW_TYPE_DIALOG"},
    {TAtom::_NET_SUPPORTING_WM_CHECK, "_NET_SUPPORTING_WM_CHECK"},
    {TAtom::_NET_SUPPORTED, "_NET_SUPPORTED"},
    {TAtom::_NET_FRAME_EXTENTS, "_NET_FRAME_EXTENTS"},
    {TAtom::_NET_REQUEST_FRAME_EXTENTS, "_NET_REQUEST_FRAME_EXTENTS"},
    {TAtom::_NET_ACTIVE_WINDOW, "_NET_ACTIVE_WINDOW"},
    {TAtom::_NET_WORKAREA, "_NET_WORKAREA"},
    {TAtom::_NET_WM_CM_S0, "_NET_WM_CM_S"},
    {TAtom::_NET_STARTUP_ID, "_NET_STARTUP_ID"},
    {TAtom::UTF8_STRING, "UTF8_STRING"},
    {TAtom::COMPOUND_TEXT, "COMPOUND_TEXT"},
    {TAtom::TEXT, "TEXT"},
    {TAtom::STRING_ATOM, "STRING"},
    {TAtom::TARGETS, "TARGETS"},
    {TAtom::MULTIPLE, "MULTIPLE"},
    {TAtom::TIMESTAMP, "TIMESTAMP"},
    {TAtom::INCR, "INCR"},
    {TAtom::CLIPBOARD, "CLIPBOARD"},
    {TAtom::PRIMARY_ATOM, "PRIMARY"},
    {TAtom::SIMPLEDEMO_SELECTION, "SIMPLEDEMO_SELECTION"},
    {TAtom::text_plain, "text/plain"},
    {TAtom::text_plain_utf8, "text/plain;charset=utf-8"},
    {TAtom::text_plain_UTF8, "text/plain;charset=UTF-8"},
    {TAtom::text_uri_list, "text/uri-list"},
    {TAtom::XdndAware, "XdndAware"},
    {TAtom::XdndEnter, "XdndEnter"},
    {TAtom::XdndPosition, "XdndPosition"},
    {TAtom::XdndStatus, "XdndStatus"},
    {TAtom::XdndLeave, "XdndLeave"},
    {TAtom::XdndDrop, "XdndDrop"},
    {TAtom::XdndFinished, "XdndFinished"},
    {TAtom::XdndSelection, "XdndSelection"},
    {TAtom::XdndTypeList, "XdndTypeList"},
    {TAtom::XdndActionCopy, "XdndActionCopy"},
    {TAtom::RESOURCE_MANAGER, "RESOURCE_MANAGER"},
    {TAtom::XSETTINGS_S0, "_XSETTINGS_S"},
    {TAtom::_XSETTINGS_SETTINGS, "_XSETTINGS_SETTINGS"},
};
constexpr std::size_t kAtomCount = static_cast<std::size_t>(TAtom::Count);
static_assert(std::size(kAtomNames) == kAtomCount);
constexpr bool InEnumOrder() {
    for (std::size_t i = 0; i < kAtomCount; ++i)
        if (static_cast<std::size_t>(kAtomNames[i].atom) != i) return false;
    return true;
}
static_assert(InEnumOrder(), "the name table follows TAtom");

bool NumberedAfterScreen(TAtom atom) { return atom == TAtom::_NET_WM_CM_S0 || atom == TAtom::XSETTINGS_S0; }

TReply<xcb_get_property_reply_t> PropertyAnswer(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    return QuietReply<xcb_get_property_reply_t>(c, cookie, xcb_get_property_reply);
}

// The one window a WINDOW property names; 0 where it names none.
xcb_window_t NamedWindow(const xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
        xcb_get_property_value_length(reply) < 4)
        return 0;
    xcb_window_t window = 0;
    std::memcpy(&window, xcb_get_property_value(reply), sizeof window);
    return window;
}

std::vector<TMonitorInfo> MonitorsOf(const xcb_randr_get_monitors_reply_t& reply) {
    std::vector<TMonitorInfo> monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(&reply); it.rem > 0; xcb_randr_monitor_info_next(&it))
        monitors.push_back({{it.data->x, it.data->y, it.data->width, it.data->height}, it.data->primary != 0});
    return monitors;
}

}  // namespace

const char* AtomName(TAtom atom) { return kAtomNames[static_cast<std::size_t>(atom)].name; }

int DpiFromResources(const char* resources, std::size_t length) {
    if (resources == nullptr || length == 0) return 96;
    const std::string text(resources, length);
    xcb_xrm_database_t* database = xcb_xrm_database_from_string(text.c_str());
    if (database == nullptr) return 96;
    int dpi = 96;
    char* value = nullptr;
    if (xcb_xrm_resource_get_string(database, "Xft.dpi", nullptr, &value) == 0 && value != nullptr) {
        char* end = nullptr;
        const double read = std::strtod(value, &end);
        if (end != value && read >= 24 && read <= 960) dpi = static_cast<int>(read + 0.5);
    }
    std::free(value);
    xcb_xrm_database_free(database);
    return dpi;
}

std::optional<std::vector<TMonitorInfo>> AskMonitors(xcb_connection_t* c, xcb_window_t root,
                                                     const TStartupAnswers& answers) {
    if (!answers.randrMonitors) return std::nullopt;
    auto reply = QuietReply<xcb_randr_get_monitors_reply_t>(c, xcb_randr_get_monitors(c, root, 1), xcb_randr_get_monitors_reply);
    if (!reply) return std::nullopt;
    return MonitorsOf(*reply);
}

void SettleManagerCheck(xcb_connection_t* c, TStartupAnswers& answers) {
    if (!answers.managerCheck) return;
    const TPendingManagerCheck pending = *answers.managerCheck;
    answers.managerCheck.reset();
    auto own = PropertyAnswer(c, pending.cookie);
    answers.windowManager.present = NamedWindow(own.get()) == pending.window;
    // What a stale check window's root still lists is no manager's word.
    if (!answers.windowManager.present) answers.windowManager = TWindowManagerInfo{};
}

TStartupAnswers AskStartupQuestions(xcb_connection_t* c, const xcb_screen_t& screen, int screenNumber) {
    TStartupAnswers answers;
    const xcb_window_t root = screen.root;

    // First wave: nothing here needs an answer to be asked. The window manager's atom goes
    // first, since its chain is the one that needs answers in turn.
    std::array<xcb_intern_atom_cookie_t, kAtomCount> atomCookies{};
    const auto intern = [&](TAtom atom) {
        std::string name = AtomName(atom);
        if (NumberedAfterScreen(atom)) name += std::to_string(screenNumber);
        atomCookies[static_cast<std::size_t>(atom)] =
            xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    };
    intern(TAtom::_NET_SUPPORTING_WM_CHECK);
    intern(TAtom::_NET_SUPPORTED);
    for (xcb_extension_t* extension :
         {&xcb_randr_id, &xcb_xfixes_id, &xcb_render_id, &xcb_xkb_id, &xcb_shape_id, &xcb_big_requests_id})
        xcb_prefetch_extension_data(c, extension);
    for (std::size_t i = 0; i < kAtomCount; ++i)
        if (atomCookies[i].sequence == 0) intern(static_cast<TAtom>(i));
    // Up to 16 MiB of resources: far more than any desktop keeps there.
    const auto resourcesCookie =
        xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, (16u << 20) / 4);
    xcb_flush(c);

    const auto atomOf = [&](TAtom atom) -> xcb_atom_t {
        auto& cookie = atomCookies[static_cast<std::size_t>(atom)];
        if (cookie.sequence != 0) {
            auto reply = QuietReply<xcb_intern_atom_reply_t>(c, cookie, xcb_intern_atom_reply);
            answers.atoms[static_cast<std::size_t>(atom)] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
            cookie.sequence = 0;
        }
        return answers.atoms[static_cast<std::size_t>(atom)];
    };

    // Second wave, on the first answers: the root's check window and what the manager supports
    // (asked before the manager is known, so that a running manager costs one wait more, not
    // two), RandR's monitors.
    const xcb_atom_t checkAtom = atomOf(TAtom::_NET_SUPPORTING_WM_CHECK);
    const xcb_atom_t supportedAtom = atomOf(TAtom::_NET_SUPPORTED);
    const auto rootCheckCookie = xcb_get_property(c, 0, root, checkAtom, XCB_ATOM_WINDOW, 0, 1);
    const auto supportedCookie = xcb_get_property(c, 0, root, supportedAtom, XCB_ATOM_ATOM, 0, 4096);
    std::optional<xcb_randr_query_version_cookie_t> randrVersion;
    std::optional<xcb_randr_get_monitors_cookie_t> monitorsCookie;
    if (const auto* randr = xcb_get_extension_data(c, &xcb_randr_id); randr != nullptr && randr->present) {
        randrVersion = xcb_randr_query_version(c, 1, 5);
        monitorsCookie = xcb_randr_get_monitors(c, root, 1);
    }
    // Large transfers ask for the request limit, which turns BIG-REQUESTS on; libxcb waits for
    // the extension's answer first, which has come by now.
    xcb_prefetch_maximum_request_length(c);
    // XFIXES takes requests only from a client that has told its version; nobody needs the answer.
    if (const auto* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id); xfixes != nullptr && xfixes->present)
        xcb_discard_reply(c, xcb_xfixes_query_version(c, 5, 0).sequence);
    xcb_flush(c);

    for (std::size_t i = 0; i < kAtomCount; ++i) atomOf(static_cast<TAtom>(i));
    if (auto resources = PropertyAnswer(c, resourcesCookie); resources && resources->format == 8)
        answers.dpi = DpiFromResources(static_cast<const char*>(xcb_get_property_value(resources.get())),
                                       static_cast<std::size_t>(xcb_get_property_value_length(resources.get())));

    if (randrVersion) {
        auto version = QuietReply<xcb_randr_query_version_reply_t>(c, *randrVersion, xcb_randr_query_version_reply);
        auto monitors = QuietReply<xcb_randr_get_monitors_reply_t>(c, *monitorsCookie, xcb_randr_get_monitors_reply);
        answers.randrMonitors = version && (version->major_version > 1 || version->minor_version >= 5) && monitors;
        if (answers.randrMonitors) answers.monitors = MonitorsOf(*monitors);
    }

    // Third wave, only where the root names a check window: a manager runs where that window
    // names itself. One that exited may have left its name behind, of a window that is gone or
    // belongs to someone else now. The question goes out now and its answer is awaited only when
    // the manager's presence is asked (ManagerCheck), so that the first window's request for its
    // frame can travel meanwhile.
    auto supported = PropertyAnswer(c, supportedCookie);
    const xcb_window_t check = NamedWindow(PropertyAnswer(c, rootCheckCookie).get());
    if (check != 0) {
        answers.managerCheck = TPendingManagerCheck{check, xcb_get_property(c, 0, check, checkAtom, XCB_ATOM_WINDOW, 0, 1)};
        xcb_flush(c);
    }
    if (check != 0 && supported && supported->type == XCB_ATOM_ATOM && supported->format == 32) {
        const auto* listed = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
        const auto count = static_cast<std::size_t>(xcb_get_property_value_length(supported.get())) / sizeof(xcb_atom_t);
        const auto lists = [&](TAtom atom) {
            const xcb_atom_t wanted = answers.atoms[static_cast<std::size_t>(atom)];
            return wanted != XCB_ATOM_NONE && std::find(listed, listed + count, wanted) != listed + count;
        };
        answers.windowManager.requestFrameExtents = lists(TAtom::_NET_REQUEST_FRAME_EXTENTS);
        answers.windowManager.frameExtents = lists(TAtom::_NET_FRAME_EXTENTS);
    }
    return answers;
}

}  // namespace platform::windowing
