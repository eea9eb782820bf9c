// The program as a screen reader meets it over AT-SPI: a private session bus with the
// accessibility bus's launcher and registry on it, and pyatspi (libatspi) reading the program
// running on its own Xvfb. With accessibility off the program touches no bus.

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoSession.h"
#include "TempDir.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kPython[] = "/usr/bin/python3";  // Debian's, with pyatspi

// An empty folder for the test's time, as XDG_RUNTIME_DIR: no user's bus there.
struct EmptyDir {
    std::string path = makeTempDir("simpledemo-runtime-");
    ~EmptyDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// A session bus of the test's own, and on it at-spi2-core's bus launcher, which starts the
// accessibility bus and, on the first call, the registry.
class AccessibilityBus {
public:
    struct Options {
        bool enabled = true;               // org.a11y.Status.IsEnabled as the launcher starts
        const XServer* rootProperty = nullptr;  // where the launcher sets AT_SPI_BUS on the root
    };

    explicit AccessibilityBus(Options options) : dir_(makeTempDir("simpledemo-a11y-")) {
        address_ = "unix:path=" + dir_ + "/session";
        Process::Options daemon;
        daemon.argv = {"dbus-daemon", "--session", "--nofork", "--address=" + address_};
        daemon.stopGrace = 2s;
        session_ = std::make_unique<Process>(daemon);
        if (!waitFor([&] { return std::filesystem::exists(dir_ + "/session"); }, 10s))
            throw std::runtime_error("the session bus did not start: " + session_->stderrText());
        Process::Options launcher;
        launcher.argv = {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                         std::string("--a11y=") + (options.enabled ? "1" : "0")};
        launcher.setEnvironment = {{"DBUS_SESSION_BUS_ADDRESS", address_}, {"XDG_RUNTIME_DIR", dir_}, {"HOME", dir_},
                                   {"GSETTINGS_BACKEND", "memory"}};
        launcher.unsetEnvironment = {"DISPLAY", "AT_SPI_BUS_ADDRESS"};
        if (options.rootProperty != nullptr) launcher.setEnvironment["DISPLAY"] = options.rootProperty->display();
        launcher.stopGrace = 2s;
        launcher_ = std::make_unique<Process>(launcher);
    }

    ~AccessibilityBus() {
        stopLauncher();
        session_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // The accessibility bus goes, and the registry with it.
    void stopLauncher() {
        if (!launcher_) return;
        const std::vector<pid_t> below = descendants(launcher_->pid());
        launcher_->stop(2s);
        for (const pid_t pid : below) ::kill(pid, SIGKILL);
        launcher_.reset();
    }

    const std::string& address() const { return address_; }
    const std::string& dir() const { return dir_; }

    // Runs the reader with the arguments and returns what it printed; throws when it fails.
    std::string read(const std::vector<std::string>& args, std::map<std::string, std::string> environment = {}) {
        Process::Options run = readerOptions(args, std::move(environment));
        Process reader(run);
        const auto code = reader.waitExit(60s);
        if (code != 0)
            throw std::runtime_error("the reader failed (" + reader.commandLine() + "): " + reader.stderrText());
        return reader.stdoutText();
    }

    Process::Options readerOptions(const std::vector<std::string>& args, std::map<std::string, std::string> environment = {}) {
        Process::Options run;
        run.argv = {kPython, ATSPI_READER_PATH};
        run.argv.insert(run.argv.end(), args.begin(), args.end());
        run.setEnvironment = {{"DBUS_SESSION_BUS_ADDRESS", address_}, {"XDG_RUNTIME_DIR", dir_}, {"HOME", dir_}};
        for (auto& [name, value] : environment) run.setEnvironment[name] = value;
        run.unsetEnvironment = {"DISPLAY", "AT_SPI_BUS_ADDRESS"};
        run.stopGrace = 1s;
        return run;
    }

private:
    std::string dir_;
    std::string address_;
    std::unique_ptr<Process> session_;
    std::unique_ptr<Process> launcher_;
};

// A reader listening for events in the background, ready once it said so.
class EventListener {
public:
    EventListener(AccessibilityBus& bus, double seconds, std::map<std::string, std::string> environment = {})
        : process_(bus.readerOptions({"listen", std::to_string(seconds)}, std::move(environment))) {
        if (!waitFor([&] { return process_.stdoutText().find("ready\n") != std::string::npos; }, 30s))
            throw std::runtime_error("the listener did not start: " + process_.stderrText());
    }
    // Waits until a line holds every one of the parts; returns whether one did.
    bool waitForEvent(const std::vector<std::string>& parts, std::chrono::milliseconds timeout = 10s) {
        return waitFor([&] { return findEvent(parts).has_value(); }, timeout);
    }
    std::optional<std::string> findEvent(const std::vector<std::string>& parts) const {
        std::istringstream lines(process_.stdoutText());
        for (std::string line; std::getline(lines, line);) {
            bool all = true;
            for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
            if (all) return line;
        }
        return std::nullopt;
    }
    std::string text() const { return process_.stdoutText(); }

private:
    Process process_;
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The program on a display of its own, on the test's accessibility bus.
class AccessibilityTest : public ::testing::Test {
protected:
    explicit AccessibilityTest(AccessibilityBus::Options busOptions = {}, std::string executable = SIMPLEDEMO_PATH)
        : bus_(busOptions), session_(options(std::move(executable))) {}

    DemoOptions options(std::string executable) {
        DemoOptions o;
        o.executable = std::move(executable);
        o.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}, {"XDG_RUNTIME_DIR", bus_.dir()}};
        return o;
    }

    // Starts the program and waits for its first picture and for it on the accessibility bus.
    std::string startAndRead() {
        window_ = session_.start();
        session_.waitFirstPaint();
        const std::string tree = bus_.read({"tree", "15"});
        if (tree == "null\n") throw std::runtime_error("the program never came on the accessibility bus: " + session_.program().stderrText());
        return tree;
    }

    AccessibilityBus bus_;
    DemoSession session_;
    Window window_ = 0;
};

// The memo, its text and the buttons as a screen reader lists them, in the form's order.
TEST_F(AccessibilityTest, TheTreeHasTheFrameTheTextAndTheButtons) {
    const std::string tree = startAndRead();
    const std::vector<std::string> expected = {
        R"({"role": "application", "name": "simpledemo", "states": [], "children": [{"role": "frame", "name": "simple demo part one", "states": ["enabled", "resizable", "sensitive", "showing", "visible"])",
        R"({"role": "push button", "name": "Press Here", "states": ["enabled", "focusable", "sensitive", "showing", "visible"], "children": [], "extents": [24, 224, 75, 25]})",
        // Hidden: neither showing nor visible, nor focusable.
        R"({"role": "push button", "name": "Button2", "states": ["enabled", "sensitive"], "children": [], "extents": [24, 256, 75, 25]})",
        R"({"role": "text", "name": "", "states": ["editable", "enabled", "focusable", "multi-line", "sensitive", "showing", "visible"], "children": [], )"
        R"("text": "This program demonstrates usage of timers and form paint\nsimple but effective demo.", "caret": 0, )"
        R"("lines": ["This program demonstrates usage of timers and form paint\n"], "extents": [192, 208, 297, 33]})",
    };
    for (const std::string& node : expected) EXPECT_NE(tree.find(node), std::string::npos) << node << "\nin\n" << tree;
}

TEST_F(AccessibilityTest, TypingReachesTheTextWithCaretAndTextEvents) {
    startAndRead();
    EventListener events(bus_, 30);
    Observer& observer = session_.observer();
    observer.focus(window_);
    observer.click(window_, kMemo.x + 20, kMemo.y + 10);
    observer.keyTap(XK_a, kControl);
    observer.typeText("hi there");
    ASSERT_TRUE(events.waitForEvent({R"("type": "object:text-caret-moved", "detail1": 8)", R"("role": "text")"})) << events.text();
    const std::string tree = bus_.read({"tree"});
    EXPECT_NE(tree.find(R"("text": "hi there", "caret": 8)"), std::string::npos) << tree;
    // The selected text went as one removal, then each key came as an insertion.
    EXPECT_TRUE(events.findEvent({R"("type": "object:text-changed:delete", "detail1": 0, "detail2": 83, "data": "This program demonstrates)"}))
        << events.text();
    EXPECT_TRUE(events.findEvent({R"("type": "object:text-changed:insert", "detail1": 0, "detail2": 1, "data": "h")"})) << events.text();
    EXPECT_TRUE(events.findEvent({R"("type": "object:text-changed:insert", "detail1": 7, "detail2": 1, "data": "e")"})) << events.text();
    EXPECT_TRUE(events.findEvent({R"("type": "object:text-selection-changed")", R"("role": "text")"})) << events.text();
}

TEST_F(AccessibilityTest, TheWindowsFocusAndTabAreToldAsFocusEvents) {
    startAndRead();
    EventListener events(bus_, 30);
    Observer& observer = session_.observer();
    observer.focus(window_);
    EXPECT_TRUE(events.waitForEvent({R"("type": "window:activate")", quoted(kTitle)})) << events.text();
    // The memo has the focus from the start; it shows once the window has the keyboard.
    EXPECT_TRUE(events.waitForEvent({R"("type": "object:state-changed:focused", "detail1": 1)", R"("role": "text")"})) << events.text();
    observer.keyTap(XK_Tab);
    EXPECT_TRUE(events.waitForEvent({R"("type": "object:state-changed:focused", "detail1": 1)", R"("name": "Press Here")"}))
        << events.text();
    EXPECT_TRUE(events.waitForEvent({R"("type": "object:state-changed:focused", "detail1": 0)", R"("role": "text")"})) << events.text();
    const std::string tree = bus_.read({"tree"});
    EXPECT_NE(tree.find(R"("name": "Press Here", "states": ["enabled", "focusable", "focused", "sensitive", "showing", "visible"])"), std::string::npos)
        << tree;
}

// The default action presses the button as a click does: the flash comes a second later.
TEST_F(AccessibilityTest, TheButtonsActionArmsTheTimer) {
    startAndRead();
    ASSERT_TRUE(session_.observer().waitForPixel(window_, kCircleOnly, kRed, 1s));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(bus_.read({"action", "Press Here"}), "true\n");
    const auto lime = session_.observer().waitForPixel(window_, kCircleOnly, kLime, 5s);
    ASSERT_TRUE(lime) << "no flash after the action";
    EXPECT_GE(*lime - asked, 1000ms);
    EXPECT_TRUE(session_.observer().waitForPixel(window_, kCircleOnly, kWhite, 3s));
    // The hidden button cannot be pressed so, as a user could not click it.
    EXPECT_EQ(bus_.read({"action", "Button2"}), "false\n");
}

TEST_F(AccessibilityTest, BadCallsGetDBusErrorsAndTheProgramGoesOn) {
    startAndRead();
    const std::string answers = bus_.read({"calls"});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"text out of range", "InvalidArgs"},
        {"text end before start", "InvalidArgs"},
        {"text at offset out of range", "InvalidArgs"},
        {"bad boundary", "InvalidArgs"},
        {"caret out of range", "InvalidArgs"},
        {"insert out of range", "InvalidArgs"},
        {"delete out of range", "InvalidArgs"},
        {"wrong argument types", "InvalidArgs"},
        {"child out of range", "InvalidArgs"},
        {"unknown object", "UnknownObject"},
        {"unknown method", "UnknownMethod"},
        {"huge text", "LimitsExceeded"},
    };
    for (const auto& [call, error] : expected)
        EXPECT_NE(answers.find(quoted(call) + R"(: {"error": "org.freedesktop.DBus.Error.)" + error + "\"}"), std::string::npos)
            << call << "\n" << answers;
    // The text is as it was, and the program still answers.
    EXPECT_NE(answers.find(R"("text after all": {"reply": ["This program demonstrates usage of timers and form paint\nsimple but effective demo."]})"),
              std::string::npos)
        << answers;
    EXPECT_TRUE(session_.program().running());
}

TEST_F(AccessibilityTest, AVanishedBusIsLeftAloneAndTheProgramGoesOn) {
    startAndRead();
    bus_.stopLauncher();
    EXPECT_TRUE(waitFor([&] { return session_.program().stderrText().find("the accessibility bus went away") != std::string::npos; }, 10s))
        << session_.program().stderrText();
    session_.observer().click(window_, kButton1.x + 10, kButton1.y + 10);
    EXPECT_TRUE(session_.observer().waitForPixel(window_, kCircleOnly, kLime, 5s)) << "no flash after the bus went";
    EXPECT_TRUE(session_.program().running());
}

// A control that becomes showing while the program is on the bus is told of.
TEST(AccessibilityEvents, AButtonBecomingShowingIsToldOf) {
    AccessibilityBus bus(AccessibilityBus::Options{});
    XServer server;
    Observer observer(server);
    Program program(server, SHOWING_PROBE_PATH, {}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"XDG_RUNTIME_DIR", bus.dir()}});
    const std::map<std::string, std::string> probe = {{"ATSPI_APPLICATION", "showing_probe"}};
    const std::string before = bus.read({"tree", "15"}, probe);
    ASSERT_NE(before, "null\n") << program.stderrText();
    EXPECT_NE(before.find(R"("name": "Shown later", "states": ["enabled", "sensitive"])"), std::string::npos) << before;
    EventListener events(bus, 30, probe);
    EXPECT_EQ(bus.read({"action", "Show"}, probe), "true\n");
    EXPECT_TRUE(events.waitForEvent({R"("type": "object:state-changed:showing", "detail1": 1)", R"("name": "Shown later")"}))
        << events.text();
    const std::string after = bus.read({"tree"}, probe);
    EXPECT_NE(after.find(R"("name": "Shown later", "states": ["enabled", "focusable", "sensitive", "showing", "visible"])"), std::string::npos)
        << after;
}

// How the program finds the bus: the session bus's status, the root window's AT_SPI_BUS that the
// launcher sets, or the address in the environment. Each run offers the program only one.
enum class Way { SessionStatus, RootProperty, Environment };

class FindingTheBus : public ::testing::TestWithParam<Way> {};

TEST_P(FindingTheBus, TheProgramRegisters) {
    const EmptyDir emptyRuntimeDir;
    std::unique_ptr<AccessibilityBus> bus;
    std::unique_ptr<DemoSession> session;
    DemoOptions options;
    options.environment = {{"XDG_RUNTIME_DIR", emptyRuntimeDir.path}};
    if (GetParam() == Way::RootProperty) {
        session = std::make_unique<DemoSession>(options);
        bus = std::make_unique<AccessibilityBus>(AccessibilityBus::Options{true, &session->server()});
        ASSERT_TRUE(waitFor([&] { return session->observer().stringProperty(session->observer().root(), "AT_SPI_BUS").has_value(); }, 10s));
    } else {
        bus = std::make_unique<AccessibilityBus>(AccessibilityBus::Options{});
        if (GetParam() == Way::SessionStatus) {
            options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
        } else {
            const std::string address = bus->read({"address"});
            ASSERT_FALSE(address.empty());
            options.environment["AT_SPI_BUS_ADDRESS"] = address.substr(0, address.size() - 1);
        }
        session = std::make_unique<DemoSession>(options);
    }
    session->start();
    session->waitFirstPaint();
    const std::string tree = bus->read({"tree", "15"});
    EXPECT_NE(tree.find(R"("name": "simple demo part one")"), std::string::npos) << tree << session->program().stderrText();
    session.reset();
}

INSTANTIATE_TEST_SUITE_P(Ways, FindingTheBus, ::testing::Values(Way::SessionStatus, Way::RootProperty, Way::Environment),
                         [](const ::testing::TestParamInfo<Way>& way) {
                             switch (way.param) {
                                 case Way::SessionStatus: return std::string("SessionStatus");
                                 case Way::RootProperty: return std::string("RootProperty");
                                 case Way::Environment: return std::string("Environment");
                             }
                             return std::string();
                         });

// Sockets the process holds, from /proc/PID/fd.
int openSockets(pid_t pid) {
    int sockets = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().rfind("socket:", 0) == 0) ++sockets;
    }
    return sockets;
}

bool mapsLibrary(pid_t pid, const std::string& name) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos) return true;
    return false;
}

// No bus in the environment, none in the runtime folder, none on the root: the program holds its
// X connection and nothing else, and has not even loaded the bus library.
TEST(AccessibilityOff, WithoutAnyBusNothingConnectsOrLoads) {
    const EmptyDir emptyRuntimeDir;
    DemoOptions options;
    options.environment = {{"XDG_RUNTIME_DIR", emptyRuntimeDir.path}};
    DemoSession session(options);
    session.start();
    session.waitFirstPaint();
    // Long enough for anything that would come after the first picture.
    std::this_thread::sleep_for(1s);
    const pid_t pid = session.program().pid();
    EXPECT_EQ(openSockets(pid), 1);
    EXPECT_FALSE(mapsLibrary(pid, "libsystemd"));
    EXPECT_TRUE(session.program().running());
}

// With the status off the program asks the session bus and waits there for it to come on: it is
// not on the accessibility bus until then, and is once either property says it is on.
class TheStatus : public ::testing::TestWithParam<const char*> {};

TEST_P(TheStatus, IsWatchedUntilItComesOn) {
    AccessibilityBus bus(AccessibilityBus::Options{false});
    DemoOptions options;
    options.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"XDG_RUNTIME_DIR", bus.dir()}};
    DemoSession session(options);
    session.start();
    session.waitFirstPaint();
    std::this_thread::sleep_for(1s);
    const std::string pid = std::to_string(session.program().pid());
    EXPECT_EQ(bus.read({"connected", pid}), "false\n");
    EXPECT_EQ(bus.read({"tree"}), "null\n");
    EXPECT_EQ(openSockets(session.program().pid()), 2);  // X and the session bus
    EXPECT_EQ(bus.read({"enable", GetParam(), "true"}), "true\n");
    EXPECT_NE(bus.read({"tree", "15"}).find(R"("name": "simple demo part one")"), std::string::npos);
    EXPECT_EQ(bus.read({"connected", pid}), "true\n");
}

INSTANTIATE_TEST_SUITE_P(AccessibilityOff, TheStatus, ::testing::Values("IsEnabled", "ScreenReaderEnabled"),
                         [](const ::testing::TestParamInfo<const char*>& property) { return std::string(property.param); });

// Orca, Debian's screen reader, run against the program with its speech server off: what it
// would say is in its debug output all the same, each utterance as "SPEECH OUTPUT".
class OrcaTest : public AccessibilityTest {
protected:
    ~OrcaTest() override {
        if (orca_) orca_->stop(2s);
    }

    void startOrca() {
        const std::string home = bus_.dir();
        Process::Options run;
        // Orca writes its debug file through a buffer of its own; the file opened line by line
        // lets the test read each utterance as it comes.
        run.argv = {kPython, "-c",
                    "import builtins, runpy, sys\n"
                    "plain = builtins.open\n"
                    "def open(name, mode='r', *args, **kwargs):\n"
                    "    if name == sys.argv[-1] and 'w' in mode: return plain(name, mode, 1)\n"
                    "    return plain(name, mode, *args, **kwargs)\n"
                    "builtins.open = open\n"
                    "sys.argv[0] = '/usr/bin/orca'\n"
                    "runpy.run_path('/usr/bin/orca', run_name='__main__')\n",
                    "--replace", "--disable", "speech", "--debug-file", debugFile()};
        run.setEnvironment = {{"DISPLAY", session_.server().display()}, {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                              {"XDG_RUNTIME_DIR", home}, {"HOME", home}, {"GSETTINGS_BACKEND", "memory"}};
        run.unsetEnvironment = {"AT_SPI_BUS_ADDRESS"};
        orca_ = std::make_unique<Process>(run);
    }

    std::string debugFile() const { return bus_.dir() + "/orca.out"; }
    std::string said() const {
        std::ifstream in(debugFile());
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), lines;
        std::istringstream split(all);
        for (std::string line; std::getline(split, line);)
            if (line.find("SPEECH OUTPUT:") != std::string::npos) lines += line + "\n";
        return lines;
    }
    bool waitForSpeech(const std::string& text, std::chrono::milliseconds timeout = 30s) {
        return waitFor([&] { return said().find("SPEECH OUTPUT: '" + text + "'") != std::string::npos; }, timeout);
    }

    std::unique_ptr<Process> orca_;
};

TEST_F(OrcaTest, OrcaReadsTheTextAndTheButtonsName) {
    startAndRead();
    startOrca();
    // Its listeners are in place once its event manager says so.
    ASSERT_TRUE(waitFor([&] {
        std::ifstream in(debugFile());
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.find("EVENT MANAGER: Activated") != std::string::npos;
    }, 60s)) << orca_->stderrText();
    session_.observer().focus(window_);
    EXPECT_TRUE(waitForSpeech("simple demo part one frame.")) << said();
    EXPECT_TRUE(waitForSpeech("This program demonstrates usage of timers and form paint.")) << said();
    session_.observer().keyTap(XK_Tab);
    EXPECT_TRUE(waitForSpeech("Press Here push button.")) << said();
}

}  // namespace
}  // namespace e2e
