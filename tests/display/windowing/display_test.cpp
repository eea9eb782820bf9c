// The connection and the start-up: opening a display that is absent, silent or resetting, the
// round trips of the start-up, the desktop's resolution and the window manager as the start-up
// finds it. The library keeps one connection a process, so each test opens its own display once.

#include <dirent.h>
#include <X11/Xauth.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "../StderrCapture.h"
#include "FakeDisplay.h"
#include "InputTestSupport.h"
#include "Process.h"
#include "TempDir.h"
#include "base/SysUtils.h"
#include "windowing/Connection.h"
#include "windowing/StartupQueries.h"

namespace {

using namespace input_tests;
namespace w = platform::windowing;

// The message of the failed opening, or an empty string when the display opened. Catching only
// EDisplayError lets an exception of another type through, to fail the test by itself.
std::string OpenError() {
    try {
        w::OpenDisplay();
    } catch (const platform::EDisplayError& error) {
        return error.what();
    }
    return {};
}

// The kernel lists one entry per thread under /proc/self/task, so a process with a single thread
// gives 1; skipping names that start with a dot drops "." and "..". A directory that cannot be
// opened gives 0.
int ThreadCount() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

TEST(Connection, WithoutDisplayItSaysSoAndDoesNotTryAgain) {
    unsetenv("DISPLAY");
    EXPECT_EQ(OpenError(), "Cannot open display: DISPLAY is not set");
    // A working server appears only after the first failure. That the second opening still repeats
    // the old message shows that the first outcome is remembered, not that the server is missing.
    e2e::XServer server;
    setenv("DISPLAY", server.display().c_str(), 1);
    EXPECT_EQ(OpenError(), "Cannot open display: DISPLAY is not set");
    EXPECT_FALSE(w::DisplayIsOpen());
}

TEST(Connection, NobodyListeningFailsAtOnce) {
    setenv("DISPLAY", ":3999", 1);
    // The limit of one second sets this failure apart from the silent server's, which takes five.
    const auto started = Clock::now();
    EXPECT_EQ(OpenError(), "Cannot open display :3999");
    EXPECT_LT(Clock::now() - started, 1s);
}

TEST(Connection, ScreenTheServerLacksFails) {
    e2e::XServer server;
    // Screens count from 0, so ".3" asks for a fourth. The server itself listens, which leaves the
    // screen number as the one reason to fail.
    const std::string name = server.display() + ".3";
    setenv("DISPLAY", name.c_str(), 1);
    EXPECT_EQ(OpenError(), "Cannot open display " + name);
}

TEST(Connection, SilentServerIsGivenUpAfterFiveSecondsLeavingNoThread) {
    e2e::FakeDisplay silent;
    setenv("DISPLAY", silent.display().c_str(), 1);
    // Counted once the fake display exists, so that a thread of its own would stand in both counts
    // and only one left behind by the opening makes a difference.
    const int threadsBefore = ThreadCount();
    const auto started = Clock::now();
    EXPECT_EQ(OpenError(), "Cannot open display " + silent.display());
    const auto took = Clock::now() - started;
    // The lower bound shows that the full wait was granted; the upper one leaves three seconds for
    // a busy machine.
    EXPECT_GE(took, 5s);
    EXPECT_LT(took, 8s);
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_EQ(silent.connections(), 1);
    // Not waited for a second time.
    EXPECT_EQ(OpenError(), "Cannot open display " + silent.display());
    // Still one connection: the second call was answered from the remembered failure.
    EXPECT_EQ(silent.connections(), 1);
}

TEST(Connection, ServerThatHangsUpInItsGreetingIsAskedOnceMore) {
    e2e::XServer server;
    // The first argument is how many connections are hung up on before the rest go through to the
    // server. With 1, the first attempt is lost and the second reaches the real server, hence the
    // count of 2 below.
    e2e::FakeDisplay resetting(1, server.display());
    setenv("DISPLAY", resetting.display().c_str(), 1);
    EXPECT_EQ(OpenError(), "");
    EXPECT_TRUE(w::DisplayIsOpen());
    EXPECT_EQ(resetting.connections(), 2);
    EXPECT_NE(w::Root(), 0u);
}

TEST(Connection, ServerThatAlwaysHangsUpIsAskedTwice) {
    e2e::XServer server;
    // Far more hang-ups than there are attempts, so the server behind is not reached and a client
    // that kept on trying would show in the count.
    e2e::FakeDisplay refusing(1000, server.display());
    setenv("DISPLAY", refusing.display().c_str(), 1);
    EXPECT_EQ(OpenError(), "Cannot open display " + refusing.display());
    EXPECT_EQ(refusing.connections(), 2);
}

TEST(Connection, ScreenNamedByTheDisplayIsTheProgramsOwn) {
    e2e::XServer server({.moreScreens = {{640, 480}}});
    // The extra screen follows the server's own screen 0, so ".1" selects the one of 640 by 480.
    const std::string name = server.display() + ".1";
    setenv("DISPLAY", name.c_str(), 1);
    ASSERT_EQ(OpenError(), "");
    EXPECT_EQ(w::Screen().width_in_pixels, 640);
    EXPECT_EQ(w::Screen().height_in_pixels, 480);
    const xcb_screen_t* second = nullptr;
    // The iterator carries no index, so the position is counted alongside. With a single root the
    // pointer stays null and the assertion below stops the test before it is read.
    int at = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(w::Connection())); it.rem > 0; xcb_screen_next(&it), ++at)
        if (at == 1) second = it.data;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(w::Root(), second->root);
    // The bounds start at 0, 0 because they are relative to this screen's own root; the first
    // screen does not shift them.
    EXPECT_EQ(w::PrimaryMonitor(), (platform::TBounds{0, 0, 640, 480}));
}

// The names libxcb accepts for a local display.
TEST(Connection, NamesOfALocalDisplay) {
    e2e::XServer server({.moreScreens = {{640, 480}}});
    // Drops the leading colon, so that ":7" gives "7", which each spelling below puts its own
    // prefix before.
    const std::string number = server.display().substr(1);
    // Each name with the screen it must give; a name without a ".n" at its end means screen 0.
    const std::vector<std::pair<std::string, int>> names = {
        {":" + number, 0},          {":" + number + ".1", 1}, {"unix:" + number, 0},
        {"unix:" + number + ".1", 1}, {"unix/:" + number, 0},  {"/tmp/.X11-unix/X" + number, 0},
        {"/tmp/.X11-unix/X" + number + ".1", 1},
    };
    for (const auto& [name, screen] : names) {
        // Called directly because OpenDisplay has one outcome a process, while this can be
        // repeated for every name.
        const w::TConnectResult result = w::ConnectWithin(name.c_str(), 5s);
        ASSERT_NE(result.connection, nullptr) << name;
        EXPECT_EQ(xcb_connection_has_error(result.connection), 0) << name;
        EXPECT_EQ(result.screen, screen) << name;
        // The connection belongs to the caller, so each round closes its own.
        xcb_disconnect(result.connection);
    }
    // Some of these cannot be read as a display, others are well formed but have nobody listening.
    // Both must come back as a null connection rather than as one in an error state.
    for (const std::string name : {"nonsense", ":", "unix:3999", "/tmp/.X11-unix/X3999", "/tmp/.X11-unix"})
        EXPECT_EQ(w::ConnectWithin(name.c_str(), 5s).connection, nullptr) << name;
}

// An Xvfb that takes only clients with its cookie, over TCP as well.
class AuthorisedDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        // Starting from the process id keeps tests that run side by side apart: process 12345
        // starts at 3100 + 345 = 3445. Numbers whose socket already exists are stepped over. This
        // has to come first, since WriteAuthority puts the number into its entry.
        for (number_ = 3100 + getpid() % 400; access(("/tmp/.X11-unix/X" + std::to_string(number_)).c_str(), F_OK) == 0;)
            ++number_;
        dir_ = e2e::makeTempDir("core-auth-");
        authority_ = dir_ + "/authority";
        // Written before the server starts, because the server is given this path with -auth.
        WriteAuthority(authority_, "0123456789abcdef");
        e2e::Process::Options run;
        run.argv = {"Xvfb", ":" + std::to_string(number_), "-auth", authority_, "-listen", "tcp", "-screen", "0",
                    "640x480x24"};
        // Ended with SIGTERM, so that it removes its lock file and socket.
        run.stopGrace = std::chrono::seconds(2);
        server_ = std::make_unique<e2e::Process>(std::move(run));
        // Running out of time is not reported here; the connections in the test would then fail
        // instead.
        const auto until = Clock::now() + 10s;
        while (access(("/tmp/.X11-unix/X" + std::to_string(number_)).c_str(), F_OK) != 0 && Clock::now() < until)
            std::this_thread::sleep_for(20ms);
        // The socket's file can show before the server has finished starting, so its appearance
        // alone is not taken as readiness.
        std::this_thread::sleep_for(200ms);
    }
    void TearDown() override {
        // The server goes first, while its authority file is still there. Both files must go
        // before rmdir, which takes only an empty directory; the second exists only if the test
        // wrote it, and a failed unlink is ignored.
        server_.reset();
        unlink(authority_.c_str());
        unlink((authority_ + "-other").c_str());
        rmdir(dir_.c_str());
    }

    // Writes a file with a single entry for this host and display number. The cookie's characters
    // are stored as they stand, sixteen bytes here. It returns void because ASSERT_NE can be used
    // only in such a function.
    static void WriteAuthority(const std::string& path, const std::string& cookie) {
        char host[256] = "";
        // One byte less than the zeroed buffer, so that a name cut short still ends in a zero for
        // strlen.
        gethostname(host, sizeof host - 1);
        static char kName[] = "MIT-MAGIC-COOKIE-1";
        const std::string number = std::to_string(number_);
        Xauth entry{};
        // A local entry is looked up by host name, and libxcb treats the loopback address as local
        // too, so this one entry serves the Unix socket and the TCP names alike.
        entry.family = FamilyLocal;
        entry.address_length = static_cast<unsigned short>(std::strlen(host));
        entry.address = host;
        entry.number_length = static_cast<unsigned short>(number.size());
        // Xauth has only non-const pointers, but writing the entry just reads through them. The
        // entry owns nothing: the strings must live until XauWriteAuth returns.
        entry.number = const_cast<char*>(number.data());
        // Lengths leave out the terminating zero: 18 for this name.
        entry.name_length = sizeof kName - 1;
        entry.name = kName;
        entry.data_length = static_cast<unsigned short>(cookie.size());
        entry.data = const_cast<char*>(cookie.data());
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(XauWriteAuth(file, &entry), 1);
        std::fclose(file);
    }

    // Failure has two forms, no connection or one in an error state. The latter still has to be
    // disconnected, so the result is worked out before the connection is released.
    bool Connects(const std::string& name) {
        const w::TConnectResult result = w::ConnectWithin(name.c_str(), 5s);
        const bool connected = result.connection != nullptr && xcb_connection_has_error(result.connection) == 0;
        if (result.connection != nullptr) xcb_disconnect(result.connection);
        return connected;
    }

    // Static because the static WriteAuthority reads it; SetUp chooses it afresh for each test.
    static inline int number_ = 0;
    std::string dir_;
    std::string authority_;
    std::unique_ptr<e2e::Process> server_;
};

TEST_F(AuthorisedDisplay, CookieFromXauthorityOverUnixAndTcp) {
    const std::string n = std::to_string(number_);
    setenv("XAUTHORITY", authority_.c_str(), 1);
    EXPECT_TRUE(Connects(":" + n));
    EXPECT_TRUE(Connects("localhost:" + n));
    EXPECT_TRUE(Connects("127.0.0.1:" + n + ".0"));
    EXPECT_TRUE(Connects("tcp/localhost:" + n));
    // Same host and number but another cookie: the client finds an entry to send, and it is the
    // server that turns it down.
    WriteAuthority(authority_ + "-other", "fedcba9876543210");
    setenv("XAUTHORITY", (authority_ + "-other").c_str(), 1);
    display_tests::StderrCapture capture;  // the server's refusals, printed by libxcb
    EXPECT_FALSE(Connects(":" + n));
    EXPECT_FALSE(Connects("localhost:" + n));
}

TEST(Connection, OutOfDescriptorsSaysSo) {
    e2e::XServer server;
    setenv("DISPLAY", server.display().c_str(), 1);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Only the soft limit is lowered, which lets the process raise it again afterwards, and 64
    // keeps the loop below short. The server is started beforehand, while descriptors are still to
    // be had.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    // Duplicates until dup fails, which uses up each free number below the limit and leaves none
    // for the connection's socket.
    for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
    // The message is kept and compared only after the descriptors and the limit are back, so that
    // reporting a failure does not itself run short of them.
    const std::string error = OpenError();
    for (int fd : taken) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(error, "Cannot open display " + server.display() + ": no file descriptor left (Too many open files)");
}

// The start-up's waits for the server, greeting included, as a proxy sees them: the server's
// answers that follow something the client sent.
TEST(Startup, WithoutWindowManagerItWaitsThreeTimes) {
    e2e::XServer server;
    // With 0 no connection is hung up on; the proxy just passes the traffic on and counts the
    // server's turns.
    e2e::FakeDisplay proxy(0, server.display());
    setenv("DISPLAY", proxy.display().c_str(), 1);
    ASSERT_EQ(OpenError(), "");
    // The count must be exact, so an answer still under way is given time to pass the proxy before
    // it is read.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(proxy.serverTurns(), 3);
    EXPECT_FALSE(w::WindowManager().present);
    // Everything else was in the batch: these ask nothing.
    EXPECT_NE(w::AtomOf(w::TAtom::text_plain), 0u);
    EXPECT_NE(w::Extension(w::TExtension::RandR), nullptr);
    EXPECT_EQ(w::PrimaryMonitor(), (platform::TBounds{0, 0, server.width(), server.height()}));
    // Time for a request made by the three checks above to show up as a further turn.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(proxy.serverTurns(), 3);
}

TEST(Startup, AtomsHaveTheirProtocolNames) {
    e2e::XServer server;
    // Atoms are the same for every client of a server, so a second connection that looks the names
    // up itself is an independent check of the library's table.
    Peer peer(server);
    setenv("DISPLAY", server.display().c_str(), 1);
    ASSERT_EQ(OpenError(), "");
    // Some enumerators differ from the name they intern: XSETTINGS_S0 has a leading underscore on
    // the wire, and the two UTF-8 types differ only in the case of the charset.
    const std::vector<std::pair<w::TAtom, std::string>> names = {
        {w::TAtom::STRING_ATOM, "STRING"},
        {w::TAtom::PRIMARY_ATOM, "PRIMARY"},
        {w::TAtom::text_plain, "text/plain"},
        {w::TAtom::text_plain_utf8, "text/plain;charset=utf-8"},
        {w::TAtom::text_plain_UTF8, "text/plain;charset=UTF-8"},
        {w::TAtom::text_uri_list, "text/uri-list"},
        {w::TAtom::_NET_WM_CM_S0, "_NET_WM_CM_S0"},
        {w::TAtom::XSETTINGS_S0, "_XSETTINGS_S0"},
        {w::TAtom::XdndActionCopy, "XdndActionCopy"},
    };
    for (const auto& [atom, name] : names) EXPECT_EQ(w::AtomOf(atom), peer.Atom(name)) << name;
    EXPECT_EQ(w::AtomOf(w::TAtom::STRING_ATOM), XCB_ATOM_STRING);
    // Relies on the enumerators running from 0 without gaps up to Count. An atom of 0 means none,
    // so a name that was not interned shows here.
    for (unsigned i = 0; i < static_cast<unsigned>(w::TAtom::Count); ++i)
        EXPECT_NE(w::AtomOf(static_cast<w::TAtom>(i)), 0u) << w::AtomName(static_cast<w::TAtom>(i));
}

// ---- The desktop's resolution --------------------------------------------------------------

TEST(DesktopDpi, FromTheResourceText) {
    // Fractions are rounded, 96.6 to 97. A value too small (10), too large (5000) or not a number
    // falls back to 96, as does a text without the resource; the wildcard "*dpi" counts as well.
    const std::vector<std::pair<std::string, int>> cases = {
        {"Xft.dpi:\t144\n", 144},
        {"Xft.antialias:\t1\nXft.dpi:  120\nXft.hinting: 1\n", 120},
        {"Xft.dpi:\t96.6\n", 97},
        {"Xft.dpi:\t10\n", 96},
        {"Xft.dpi:\t5000\n", 96},
        {"Xft.dpi:\tlarge\n", 96},
        {"Xft.hinting:\t1\n", 96},
        {"*dpi:\t192\n", 192},
        {"", 96},
    };
    for (const auto& [text, dpi] : cases) EXPECT_EQ(w::DpiFromResources(text.data(), text.size()), dpi) << text;
}

TEST(DesktopDpi, FromTheRootsResourceManager) {
    e2e::XServer server;
    {
        Peer peer(server);
        const std::string resources = "Xft.dpi:\t144\nXft.rgba:\trgb\n";
        xcb_change_property(peer.c(), XCB_PROP_MODE_REPLACE, peer.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING,
                            8, static_cast<std::uint32_t>(resources.size()), resources.data());
        // The server must have stored the property before the library connects, because the
        // start-up reads it over another connection.
        peer.Sync();
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    ASSERT_EQ(OpenError(), "");
    EXPECT_EQ(w::DesktopDpi(), 144);
}

TEST(DesktopDpi, NinetySixWithoutResources) {
    e2e::XServer server;
    setenv("DISPLAY", server.display().c_str(), 1);
    ASSERT_EQ(OpenError(), "");
    EXPECT_EQ(w::DesktopDpi(), 96);
}

// ---- The window manager ----------------------------------------------------------------------

struct ManagerCase {
    // Also becomes the end of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // When false, the window is destroyed after the root has been pointed at it, which leaves a
    // dead id there.
    bool checkWindowLives;
    // When false, the window's own property names the root instead of the window.
    bool checkNamesItself;
    std::vector<std::string> supported;
    w::TWindowManagerInfo expected;
    // The most waits the start-up may take, without the later Sync.
    int serverTurns;
};

// Found by gtest through the parameter's namespace; a failure then shows the case's name instead
// of the bytes of the struct.
void PrintTo(const ManagerCase& c, std::ostream* out) { *out << c.name; }

class WindowManagerInfo : public ::testing::TestWithParam<ManagerCase> {};

// A second client plays the manager's part on the root and leaves; its check window goes with
// it unless the case keeps it.
TEST_P(WindowManagerInfo, AsTheStartupFindsIt) {
    const ManagerCase& c = GetParam();
    e2e::XServer server;
    Peer peer(server);
    const xcb_atom_t check = peer.Atom("_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t window = peer.CreateWindow(0);
    const xcb_window_t named = c.checkNamesItself ? window : peer.root();
    xcb_change_property(peer.c(), XCB_PROP_MODE_REPLACE, peer.root(), check, XCB_ATOM_WINDOW, 32, 1, &window);
    // A manager counts as running only if the window named on the root carries the same property
    // naming itself. That is how an id left over from a dead manager, or reused by another window,
    // is told apart.
    xcb_change_property(peer.c(), XCB_PROP_MODE_REPLACE, window, check, XCB_ATOM_WINDOW, 32, 1, &named);
    std::vector<xcb_atom_t> supported;
    for (const std::string& name : c.supported) supported.push_back(peer.Atom(name));
    xcb_change_property(peer.c(), XCB_PROP_MODE_REPLACE, peer.root(), peer.Atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(supported.size()), supported.data());
    if (!c.checkWindowLives) xcb_destroy_window(peer.c(), window);
    // The library connects separately, and the server keeps order only within one connection;
    // without this the start-up could look before the properties are set.
    peer.Sync();

    e2e::FakeDisplay proxy(0, server.display());
    setenv("DISPLAY", proxy.display().c_str(), 1);
    display_tests::StderrCapture capture;
    ASSERT_EQ(OpenError(), "");
    const w::TWindowManagerInfo& found = w::WindowManager();
    EXPECT_EQ(found.present, c.expected.present);
    EXPECT_EQ(found.requestFrameExtents, c.expected.requestFrameExtents);
    EXPECT_EQ(found.frameExtents, c.expected.frameExtents);
    // The stale window's error is an answer, not a fault.
    while (w::NextEvent()) {
    }
    // After this round trip the errors of earlier requests have arrived too, so the second
    // draining handles what the first could not have seen yet.
    w::Sync();
    while (w::NextEvent()) {
    }
    // The first line is read only if the check fails, when there is one.
    EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
    // At most: the check window's answer is asked for at the start-up and awaited only here, so
    // it may have come while the client had work of its own, and then it cost no wait.
    EXPECT_LE(proxy.serverTurns(), c.serverTurns + 1);  // and the one of the Sync
}

// The expected values are present, requestFrameExtents and frameExtents. In the last two cases the
// root still lists _NET_FRAME_EXTENTS, but without a valid check window the list does not count
// and all three are false.
INSTANTIATE_TEST_SUITE_P(
    Managers, WindowManagerInfo,
    ::testing::Values(
        ManagerCase{"Running", true, true, {"_NET_FRAME_EXTENTS", "_NET_REQUEST_FRAME_EXTENTS"}, {true, true, true}, 4},
        ManagerCase{"WithoutFrameRequests", true, true, {"_NET_FRAME_EXTENTS"}, {true, false, true}, 4},
        ManagerCase{"StaleCheckWindowIsGone", false, true, {"_NET_FRAME_EXTENTS"}, {false, false, false}, 4},
        ManagerCase{"CheckWindowNamesAnother", true, false, {"_NET_FRAME_EXTENTS"}, {false, false, false}, 4}),
    [](const ::testing::TestParamInfo<ManagerCase>& p) { return std::string(p.param.name); });

// ---- A lost connection -------------------------------------------------------------------------

TEST(LostConnection, EndsTheProcessWithOneLine) {
    e2e::XServer server;
    setenv("DISPLAY", server.display().c_str(), 1);
    // Anchored at both ends, so that a second line on standard error fails the test as well.
    const std::string line = "^" + platform::ModuleFileName() + ": lost the connection to the X server; exiting\n$";
    // The display is opened inside the statement, since that runs in the child, where the one
    // connection a process has must be made. The loop is left by the library ending the process
    // with 1; getting past it gives exit code 0 and fails the test.
    EXPECT_EXIT(
        {
            w::OpenDisplay();
            // The server's end hangs up as far as the library can tell.
            shutdown(w::FileDescriptor(), SHUT_RDWR);
            while (!w::EventsPending()) {
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), line);
}

// xcb shuts the connection down itself for a request longer than the server takes; the line says so.
TEST(LostConnection, ARequestTooLongIsNamed) {
    e2e::XServer server;
    setenv("DISPLAY", server.display().c_str(), 1);
    // The parentheses are escaped because the text is used as a regular expression.
    const std::string line = "^" + platform::ModuleFileName() +
                             ": lost the connection to the X server \\(a request was longer than the server "
                             "takes\\); exiting\n$";
    // The maximum is counted in units of four bytes, so the text alone fills it and the request's
    // header takes it over: a limit of 65535 units gives 262140 bytes of text. Exit code 0 would
    // mean that the flush returned.
    EXPECT_EXIT(
        {
            w::OpenDisplay();
            xcb_connection_t* c = w::Connection();
            const std::vector<char> text(std::size_t{4} * xcb_get_maximum_request_length(c), 'x');
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                                XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(text.size()),
                                text.data());
            w::Flush();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), line);
}

}  // namespace
