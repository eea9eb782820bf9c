// The memo with real input method servers over XIM and a pinyin engine: ibus (its X frontend and
// libpinyin) and fcitx5 (its own frontend and pinyin), as it ships and told to draw on the spot.
// "nihao" composes at the caret: drawn there in the memo, underlined, where the server hands the
// text over, and the candidate window opens by the caret rather than at a corner of the screen; the
// text in composition never enters the memo's text, and space types the first candidate, 你好.
// Each test starts its own session bus and server, with a home of its own.

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Clipboard.h"
#include "DemoSession.h"
#include "TempDir.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

enum class ServerKind { Ibus, Fcitx5, Fcitx5OnTheSpot };

struct ServerCase {
    const char* name;
    ServerKind kind;
    bool drawnInTheMemo;  // the server offers the preedit callbacks (on the spot)
};

// An input method server with its session bus, started for one test and ended with it (every
// process the daemons started too).
class InputMethodServer {
public:
    InputMethodServer(const XServer& x, ServerKind kind) : home_(makeTempDir("simpledemo-im-")) {
        address_ = "unix:path=" + home_ + "/bus";
        Process::Options bus;
        bus.argv = {"dbus-daemon", "--session", "--nofork", "--address=" + address_};
        bus_ = std::make_unique<Process>(bus);
        if (!waitFor([&] { return std::filesystem::exists(home_ + "/bus"); }, 10s))
            throw std::runtime_error("the session bus did not start: " + bus_->stderrText());

        Process::Options daemon;
        daemon.setEnvironment = environment(x);
        daemon.unsetEnvironment = {"XMODIFIERS", "GTK_IM_MODULE", "QT_IM_MODULE", "LC_ALL", "LC_CTYPE"};
        daemon.stopGrace = 2s;
        if (kind == ServerKind::Ibus) {
            name_ = "ibus";
            daemon.argv = {"ibus-daemon", "--xim", "--panel=/usr/libexec/ibus-ui-gtk3", "--config=/usr/libexec/ibus-memconf"};
        } else {
            name_ = "fcitx";
            writeFcitxConfiguration(kind == ServerKind::Fcitx5OnTheSpot);
            daemon.argv = {"fcitx5"};
        }
        daemon_ = std::make_unique<Process>(daemon);
        Observer observer(x);
        if (!waitFor([&] { return listed(observer); }, 15s))
            throw std::runtime_error(name_ + " never listed itself as an XIM server: " + daemon_->stderrText());
        environment_ = daemon.setEnvironment;
        if (kind == ServerKind::Ibus) chooseIbusEngine();
    }

    ~InputMethodServer() {
        end(daemon_);
        end(bus_);
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    InputMethodServer(const InputMethodServer&) = delete;
    InputMethodServer& operator=(const InputMethodServer&) = delete;

    const std::string& name() const { return name_; }

    // Before the program's first key: ibus gives a new input context its engine only once told
    // again (the daemon's choice goes to the context that has the focus).
    void engineForTheFocusedContext() const {
        if (name_ == "ibus") ibus({"engine", "libpinyin"});
    }
    std::string log() const { return daemon_ ? daemon_->stderrText() : std::string(); }

private:
    std::map<std::string, std::string> environment(const XServer& x) const {
        return {{"DISPLAY", x.display()},
                {"DBUS_SESSION_BUS_ADDRESS", address_},
                {"HOME", home_},
                {"XDG_CONFIG_HOME", home_ + "/config"},
                {"XDG_CACHE_HOME", home_ + "/cache"},
                {"XDG_DATA_HOME", home_ + "/data"},
                {"XDG_RUNTIME_DIR", home_},
                {"GSETTINGS_BACKEND", "memory"},
                {"LANG", "C.UTF-8"}};
    }

    // Pinyin as the only method, on from the start, on the frontend's styles as asked.
    void writeFcitxConfiguration(bool onTheSpot) const {
        const std::string dir = home_ + "/config/fcitx5";
        std::filesystem::create_directories(dir + "/conf");
        std::ofstream(dir + "/profile") << "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                                           "[Groups/0/Items/0]\nName=pinyin\nLayout=\n\n[GroupOrder]\n0=Default\n";
        std::ofstream(dir + "/config") << "[Behavior]\nActiveByDefault=True\n";
        if (onTheSpot) std::ofstream(dir + "/conf/xim.conf") << "UseOnTheSpot=True\n";
    }

    bool listed(Observer& observer) const {
        for (const std::string& server : observer.atoms(observer.root(), "XIM_SERVERS"))
            if (server == "@server=" + name_) return true;
        return false;
    }

    std::string ibus(std::vector<std::string> args) const {
        Process::Options options;
        options.argv = {"ibus"};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.setEnvironment = environment_;
        Process command(options);
        command.waitExit(10s);
        return command.stdoutText();
    }

    // The daemon starts with its keyboard engine; the engine is libpinyin once `ibus engine` names
    // it (the command's exit code says nothing: 1 either way).
    void chooseIbusEngine() const {
        const bool chosen = waitFor(
            [&] {
                ibus({"engine", "libpinyin"});
                return ibus({"engine"}) == "libpinyin\n";
            },
            15s);
        if (!chosen) throw std::runtime_error("ibus did not take the libpinyin engine: " + log());
    }

    static void end(std::unique_ptr<Process>& process) {
        if (!process) return;
        const std::vector<pid_t> below = descendants(process->pid());
        for (const pid_t pid : below) ::kill(pid, SIGKILL);
        process->stop(2s);
        process.reset();
    }

    std::string home_;
    std::string address_;
    std::string name_;
    std::map<std::string, std::string> environment_;
    std::unique_ptr<Process> bus_;
    std::unique_ptr<Process> daemon_;
};

// The memo's ink (black), not the navy of its selection.
bool Ink(Rgb c) { return std::max({c.r, c.g, c.b}) < 100; }

// The memo's inside, without its two-pixel border; the caret at the text's start is 2 px in.
Rect MemoInside() { return {kMemo.x + 2, kMemo.y + 2, kMemo.width - 4, kMemo.height - 4}; }
constexpr int kCaretInside = 2;

// The longest run of ink in the first line's rows that starts at most 2 px from the caret:
// the underline of the text in composition.
int UnderlineAtTheCaret(const Image& memo) {
    int longest = 0;
    for (int y = 0; y < std::min(memo.height(), 16); ++y)
        for (int start = 0; start <= kCaretInside + 2; ++start) {
            int x = start;
            while (x < memo.width() && Ink(memo.at(x, y))) ++x;
            longest = std::max(longest, x - start);
        }
    return longest;
}

class InputMethodTest : public ::testing::TestWithParam<ServerCase> {
protected:
    InputMethodTest() : session_(options()) {}

    DemoOptions options() const {
        DemoOptions options;
        options.environment = {{"XMODIFIERS", std::string("@im=") + (GetParam().kind == ServerKind::Ibus ? "ibus" : "fcitx")},
                               {"LANG", "C.UTF-8"},
                               {"LC_ALL", ""}};
        return options;
    }

    void SetUp() override {
        im_ = std::make_unique<InputMethodServer>(session_.server(), GetParam().kind);
        window_ = session_.startFocused();
        observer().click(window_, kMemo.x + kMemo.width / 2, kMemo.y + kMemo.height / 2);
    }

    Observer& observer() { return session_.observer(); }

    // The memo's text, through the clipboard; the caret goes back to the start afterwards.
    std::string memoText(const std::string& expected = {}) {
        std::string last = "(nothing)";
        observer().keyTap(XK_a, kControl);
        observer().keyTap(XK_c, kControl);
        waitFor(
            [&] {
                if (const auto text = readClipboard(session_.server(), 1s)) last = *text;
                return !expected.empty() && last == expected;
            },
            expected.empty() ? 1500ms : 10s);
        observer().keyTap(XK_Home, kControl);
        return last;
    }

    // The server's top-level windows that show now: its candidates (the program's own window and
    // the server's hidden ones left out).
    std::vector<Rect> serverWindowsShown() {
        std::vector<Rect> shown;
        for (const Window w : observer().childrenOf(observer().root())) {
            if (w == window_ || !observer().isViewable(w)) continue;
            const Rect r = observer().clientRect(w);
            if (r.width >= 20 && r.height >= 10) shown.push_back(r);
        }
        return shown;
    }

    // Types the keys into the server and returns where its candidate window settled. The first key
    // is tried again where no candidate window came: the client may still have been making the
    // window's input context, and the key typed itself (Backspace takes it back).
    std::optional<Rect> compose(const std::string& keys) {
        bool answered = false;
        for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
            im_->engineForTheFocusedContext();
            observer().keyTap(static_cast<KeySym>(keys[0]));
            answered = waitFor([&] { return !serverWindowsShown().empty(); }, 3s);
            if (!answered) observer().keyTap(XK_BackSpace);
        }
        if (!answered) return std::nullopt;
        for (std::size_t i = 1; i < keys.size(); ++i) observer().keyTap(static_cast<KeySym>(keys[i]));
        // Where the window is once it stayed put a while (it grows as candidates come).
        std::optional<Rect> last;
        int same = 0;
        waitFor(
            [&] {
                const std::vector<Rect> shown = serverWindowsShown();
                const std::optional<Rect> now = shown.empty() ? std::nullopt : std::optional<Rect>(shown.front());
                same = now && now == last ? same + 1 : 0;
                last = now;
                return same >= 5;
            },
            5s);
        return last;
    }

    // The memo's inside once it stayed the same a while.
    Image settledMemo() {
        Image last = observer().grab(window_, MemoInside());
        int same = 0;
        waitFor(
            [&] {
                Image now = observer().grab(window_, MemoInside());
                same = now == last ? same + 1 : 0;
                last = std::move(now);
                return same >= 4;
            },
            3s);
        return last;
    }

    DemoSession session_;
    std::unique_ptr<InputMethodServer> im_;
    Window window_ = 0;
};

TEST_P(InputMethodTest, PinyinComposesAtTheCaretAndSpaceTypesTheFirstCandidate) {
    const std::string original = memoText();
    ASSERT_NE(original, "(nothing)");
    // The text's own strokes make short runs there (the bar of its T).
    constexpr int kUnderline = 12;
    ASSERT_LT(UnderlineAtTheCaret(settledMemo()), kUnderline) << "a line under the text at its start before composing";
    const Point caret = observer().toRoot(window_, {kMemo.x + 4, kMemo.y + 3});

    const std::optional<Rect> candidates = compose("nihao");
    ASSERT_TRUE(candidates) << "no candidate window of " << im_->name() << ": " << im_->log();
    // Below the caret's line and by its x, as a text field's candidates open.
    EXPECT_GE(candidates->y, caret.y + 10) << *candidates << " caret " << caret.x << "," << caret.y;
    EXPECT_LE(candidates->y, caret.y + 13 + 40) << *candidates << " caret " << caret.x << "," << caret.y;
    EXPECT_LE(std::abs(candidates->x - caret.x), 48) << *candidates << " caret " << caret.x << "," << caret.y;

    const auto underlined = [&] { return UnderlineAtTheCaret(observer().grab(window_, MemoInside())) >= kUnderline; };
    if (GetParam().drawnInTheMemo)
        EXPECT_TRUE(waitFor(underlined, 5s)) << "no underlined text in composition at the caret";
    else
        EXPECT_LT(UnderlineAtTheCaret(settledMemo()), kUnderline) << "the server draws the text in composition itself";

    // Escape drops the composition: nothing of it entered the memo's text.
    observer().keyTap(XK_Escape);
    EXPECT_TRUE(waitFor([&] { return serverWindowsShown().empty(); }, 5s));
    EXPECT_TRUE(waitFor([&] { return !underlined(); }, 5s)) << "the text in composition stayed after Escape";
    EXPECT_EQ(memoText(original), original);

    ASSERT_TRUE(compose("nihao")) << im_->log();
    observer().keyTap(XK_space);
    const std::string typed = "\u4F60\u597D";  // 你好
    EXPECT_EQ(memoText(typed + original), typed + original) << im_->log();
    EXPECT_TRUE(waitFor([&] { return !underlined(); }, 5s)) << "the text in composition stayed after the commit";
    EXPECT_EQ(session_.program().stderrText(), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, InputMethodTest,
                         ::testing::Values(ServerCase{"Ibus", ServerKind::Ibus, true},
                                           ServerCase{"Fcitx5OverTheSpot", ServerKind::Fcitx5, false},
                                           ServerCase{"Fcitx5OnTheSpot", ServerKind::Fcitx5OnTheSpot, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
