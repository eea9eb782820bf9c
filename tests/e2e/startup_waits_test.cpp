// How often the program waits for the server before its first red pixel, counted by the
// benchmark's slow link (a proxy that reads the protocol and delays every chunk). Over ssh or a
// remote desktop each of these waits costs a round trip before the user sees anything.

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DemoSession.h"
#include "SlowLink.h"

// Xlib last: its macros would spoil the headers above.
#include <X11/Xlib.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Long enough that a pause of the program cannot be taken for one that merely computes between
// two writes, and that no wait after the red can end before the observer has seen it: such a wait
// begins after the red went out and ends no sooner than one and a half round trips later.
constexpr auto kRoundTrip = 50ms;

struct Counted {
    int waits = 0;
    std::string list;  // one line per wait, for the failure message
    std::size_t connections = 0;
    bool parseFailed = false;
};

// The waits of all connections that ended (the client spoke again) by `until`.
Counted WaitsBefore(const std::vector<bench::ConnectionLog>& logs, bench::LinkClock::time_point until) {
    Counted counted;
    counted.connections = logs.size();
    for (const bench::ConnectionLog& log : logs) {
        counted.parseFailed = counted.parseFailed || log.parseFailed;
        for (const bench::Wait& w : bench::FindWaits(log)) {
            if (w.resumedForwardedAt == bench::LinkClock::time_point{} || w.resumedForwardedAt > until) continue;
            ++counted.waits;
            counted.list += "  " + std::to_string(counted.waits) + ". " + w.lastRequest + " <- " + w.heard + "\n";
        }
    }
    return counted;
}

// The count itself, on a client whose waits are known: three atoms asked one at a time, five
// asked together and a sync are five waits, each at least one round trip long.
TEST(StartupWaits, LinkCountsTheWaitsOfAKnownClient) {
    XServer server;
    EXPECT_EQ(bench::CheckCountOnKnownClient(server.display(), kRoundTrip), "");
}

struct Case {
    const char* name;
    bool openbox;
    int mostWaits;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class StartupWaitsTest : public ::testing::TestWithParam<Case> {};

TEST_P(StartupWaitsTest, FirstRedAfterFewWaits) {
    const Case& c = GetParam();
    XServer server;
    std::unique_ptr<WindowManager> wm;
    if (c.openbox) wm = std::make_unique<WindowManager>(server);
    bench::SlowLink link(server.display(), std::chrono::duration_cast<std::chrono::microseconds>(kRoundTrip));
    Observer observer(server);
    Program program(server, SIMPLEDEMO_PATH, {}, {{"DISPLAY", link.display()}});

    const Window window = observer.findWindow(kTitle, 20s);
    const auto red = observer.waitForPixel(window, kSquareOnly, kRed, 20s);
    ASSERT_TRUE(red.has_value()) << "no red square; the program wrote:\n" << program.stderrText();
    const Counted counted = WaitsBefore(link.Logs(), *red);
    std::printf("%d waits before the first red, %s:\n%s", counted.waits, c.name, counted.list.c_str());

    EXPECT_FALSE(counted.parseFailed) << "the link could not follow the program's protocol";
    EXPECT_GE(counted.connections, 1u);
    // The greeting is a wait no client avoids.
    EXPECT_GE(counted.waits, 1);
    EXPECT_LE(counted.waits, c.mostWaits) << "the waits, each the program's last request <- what came:\n"
                                          << counted.list;
}

INSTANTIATE_TEST_SUITE_P(Managers, StartupWaitsTest,
                         ::testing::Values(Case{"no window manager", false, 4}, Case{"openbox", true, 6}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             return std::string(p.param.openbox ? "Openbox" : "NoWindowManager");
                         });

}  // namespace
}  // namespace e2e
