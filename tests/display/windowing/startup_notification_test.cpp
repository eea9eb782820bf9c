// Startup notification as a launcher sees it: the ID taken out of the environment, named on the
// first top-level window before it maps, and one "remove" message on the root after the mapping,
// reassembled from its 20-byte pieces by a second client as a launcher would.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "XServer.h"
#include "windowing/Display.h"
#include "windowing/EventTable.h"
#include "windowing/StartupNotification.h"
#include "windowing/Window.h"
#include "windowing/XcbWindow.h"

// Raw Xlib last: its macros clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace platform;
using namespace platform::windowing;
using namespace std::chrono_literals;

class TMapRecorder : public TWindowClient {
public:
    void Mapped() override { mapped = true; }
    bool mapped = false;
};

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        Flush();
        while (TEvent event = NextEvent()) HandleEvent(*event);
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// What a launcher watching the root sees, in the server's order.
struct TSeen {
    std::vector<std::string> messages;  // complete startup messages
    std::vector<std::string> order;     // "property", "map", "message" as they came
    int badPieces = 0;                  // pieces of another format or with no begun message
};

class TLauncher {
public:
    explicit TLauncher(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
        if (x_ == nullptr) return;
        begin_ = XInternAtom(x_, "_NET_STARTUP_INFO_BEGIN", False);
        more_ = XInternAtom(x_, "_NET_STARTUP_INFO", False);
        startupId_ = XInternAtom(x_, "_NET_STARTUP_ID", False);
        XSelectInput(x_, DefaultRootWindow(x_), PropertyChangeMask | SubstructureNotifyMask);
        XSync(x_, False);
    }
    ~TLauncher() {
        if (x_ != nullptr) XCloseDisplay(x_);
    }
    bool ok() const { return x_ != nullptr; }
    Display* x() const { return x_; }

    // Also the window's own property changes, to see where _NET_STARTUP_ID comes in the order.
    void watchWindow(::Window window) {
        XSelectInput(x_, window, PropertyChangeMask);
        XSync(x_, False);
    }

    void read(TSeen& seen) {
        XSync(x_, False);
        while (XPending(x_) > 0) {
            XEvent e;
            XNextEvent(x_, &e);
            if (e.type == PropertyNotify && e.xproperty.atom == startupId_) seen.order.push_back("property");
            if (e.type == MapNotify) seen.order.push_back("map");
            if (e.type != ClientMessage) continue;
            const XClientMessageEvent& m = e.xclient;
            if (m.message_type != begin_ && m.message_type != more_) continue;
            if (m.format != 8) {
                ++seen.badPieces;
                continue;
            }
            if (m.message_type == begin_) partial_[m.window].emplace();
            auto it = partial_.find(m.window);
            if (it == partial_.end() || !it->second) {
                ++seen.badPieces;
                continue;
            }
            const std::string piece(m.data.b, 20);
            const auto nul = piece.find('\0');
            *it->second += piece.substr(0, nul);
            if (nul != std::string::npos) {
                seen.messages.push_back(*it->second);
                seen.order.push_back("message");
                partial_.erase(it);
            }
        }
    }

    std::optional<std::string> utf8Property(::Window window, const char* name) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom utf8 = XInternAtom(x_, "UTF8_STRING", False);
        if (XGetWindowProperty(x_, window, XInternAtom(x_, name, False), 0, 1024, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) != Success || data == nullptr)
            return std::nullopt;
        std::string value(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (type != utf8 || format != 8) return std::nullopt;
        return value;
    }

private:
    Display* x_ = nullptr;
    Atom begin_ = 0, more_ = 0, startupId_ = 0;
    std::map<::Window, std::optional<std::string>> partial_;
};

struct TQuotingCase {
    const char* name;
    const char* id;
    const char* message;
};

void PrintTo(const TQuotingCase& c, std::ostream* os) { *os << c.name; }

class RemoveMessage : public ::testing::TestWithParam<TQuotingCase> {};

TEST_P(RemoveMessage, QuotesWhatAReceiverWouldSplitOn) {
    EXPECT_EQ(StartupRemoveMessage(GetParam().id), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, RemoveMessage,
    ::testing::Values(TQuotingCase{"Plain", "menu-1234_TIME5678", "remove: ID=menu-1234_TIME5678"},
                      TQuotingCase{"Space", "a b", R"(remove: ID="a b")"},
                      TQuotingCase{"Quote", R"(say "hi")", R"(remove: ID="say \"hi\"")"},
                      TQuotingCase{"Backslash", R"(back\slash)", R"(remove: ID="back\\slash")"},
                      TQuotingCase{"NonAscii", "caf\xc3\xa9=1", "remove: ID=caf\xc3\xa9=1"}),
    [](const ::testing::TestParamInfo<TQuotingCase>& p) { return std::string(p.param.name); });

// One process per test (ctest), so each test opens the display once with its own environment.
TEST(StartupNotification, TheFirstWindowNamesTheLaunchAndRemovesItOnceMapped) {
    e2e::XServer server;
    setenv("DISPLAY", server.display().c_str(), 1);
    // Long enough for three pieces, with each character the quoting must escape.
    const std::string id = R"(launcher/simpledemo-42 "menu" \ item_TIME1234567)";
    setenv("DESKTOP_STARTUP_ID", id.c_str(), 1);
    TLauncher launcher(server.display());
    ASSERT_TRUE(launcher.ok());

    OpenDisplay();
    EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr) << "children would inherit the launch";
    EXPECT_EQ(StartupId(), id);

    TMapRecorder first, second;
    TXcbWindow window(first, {0, {0, 0, 120, 80}, {160, 160, 164}, true});
    TXcbWindow other(second, {0, {200, 0, 120, 80}, {160, 160, 164}, true});
    Sync();
    launcher.watchWindow(static_cast<::Window>(window.Id()));
    EXPECT_EQ(launcher.utf8Property(static_cast<::Window>(window.Id()), "_NET_STARTUP_ID"), std::nullopt);

    window.Map();
    ASSERT_TRUE(PumpUntil([&] { return first.mapped; }));
    TSeen seen;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (seen.messages.empty() && std::chrono::steady_clock::now() < deadline) {
        launcher.read(seen);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(seen.messages, std::vector<std::string>{StartupRemoveMessage(id)});
    EXPECT_EQ(seen.messages[0], R"(remove: ID="launcher/simpledemo-42 \"menu\" \\ item_TIME1234567")");
    EXPECT_EQ(seen.order, (std::vector<std::string>{"property", "map", "message"}))
        << "the ID must be there before the window maps, the message after";
    EXPECT_EQ(seen.badPieces, 0);
    EXPECT_EQ(launcher.utf8Property(static_cast<::Window>(window.Id()), "_NET_STARTUP_ID"), id);

    // A later window, and the first one mapped again, belong to no launch.
    other.Map();
    window.Unmap();
    window.Map();
    ASSERT_TRUE(PumpUntil([&] { return second.mapped; }));
    Sync();
    std::this_thread::sleep_for(100ms);
    PumpUntil([] { return !EventsPending(); });
    launcher.read(seen);
    EXPECT_EQ(seen.messages.size(), 1u) << "the launch was removed more than once";
    EXPECT_EQ(launcher.utf8Property(static_cast<::Window>(other.Id()), "_NET_STARTUP_ID"), std::nullopt);
}

// Maps a window of the program's and tells what the launcher saw once things settled, and the
// window's _NET_STARTUP_ID.
struct TLook {
    TSeen seen;
    std::optional<std::string> startupId;
};
TLook MapAWindowAndLook(TLauncher& launcher) {
    TMapRecorder recorder;
    TXcbWindow window(recorder, {0, {0, 0, 120, 80}, {160, 160, 164}, true});
    window.Map();
    EXPECT_TRUE(PumpUntil([&] { return recorder.mapped; })) << "the window did not map";
    Sync();
    std::this_thread::sleep_for(100ms);
    TLook look;
    launcher.read(look.seen);
    look.startupId = launcher.utf8Property(static_cast<::Window>(window.Id()), "_NET_STARTUP_ID");
    return look;
}

// A program that ends before any window of its maps (its start-up failed) still ends the launch,
// once; the first window's mapping then says nothing more.
TEST(StartupNotification, AnEndWithoutAWindowStillRemovesTheLaunchOnce) {
    e2e::XServer server;
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("DESKTOP_STARTUP_ID", "launcher/failed_TIME1", 1);
    TLauncher launcher(server.display());
    ASSERT_TRUE(launcher.ok());
    OpenDisplay();
    EndLaunch();
    EndLaunch();
    const TLook look = MapAWindowAndLook(launcher);
    EXPECT_EQ(look.seen.messages, std::vector<std::string>{"remove: ID=launcher/failed_TIME1"});
    EXPECT_EQ(look.seen.badPieces, 0);
    EXPECT_EQ(look.startupId, std::nullopt) << "a window named a launch that had ended";
}

TEST(StartupNotification, WithoutAnIdNothingIsSaid) {
    e2e::XServer server;
    setenv("DISPLAY", server.display().c_str(), 1);
    unsetenv("DESKTOP_STARTUP_ID");
    TLauncher launcher(server.display());
    ASSERT_TRUE(launcher.ok());
    OpenDisplay();
    EXPECT_EQ(StartupId(), "");
    const TLook look = MapAWindowAndLook(launcher);
    EXPECT_TRUE(look.seen.messages.empty());
    EXPECT_EQ(look.seen.badPieces, 0);
    EXPECT_EQ(look.startupId, std::nullopt);
}

TEST(StartupNotification, AnIdThatIsNotUtf8IsDroppedAndStillCleared) {
    e2e::XServer server;
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("DESKTOP_STARTUP_ID", "bad\xff\xfe", 1);
    OpenDisplay();
    EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr);
    EXPECT_EQ(StartupId(), "");
}

}  // namespace
