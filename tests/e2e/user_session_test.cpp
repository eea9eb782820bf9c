// What a user's session meets of the program beyond its window: it leaves nothing behind on the
// file system, and typing into the memo with dead keys and Compose sequences gives the composed
// characters, as in other desktop programs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Clipboard.h"
#include "DemoSession.h"
#include "Process.h"
#include "TempDir.h"

// Raw Xlib last: its macros (None, Bool, Status, ...) would break the headers above.
#include <X11/keysym.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const Point kInMemo{kMemo.x + kMemo.width / 2, kMemo.y + kMemo.height / 2};

// Every entry below the folder, for the failure message; empty for an empty folder.
std::vector<std::string> entriesBelow(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) entries.push_back(entry.path().string());
    return entries;
}

// The calls of an strace log (-f -z: successful calls only) that change the file system: opens
// for writing or creating, and every call that makes, removes, renames or alters an entry.
std::vector<std::string> fileSystemChanges(const std::string& log) {
    static const std::regex changing(
        R"(\b(mkdir|mkdirat|rmdir|unlink|unlinkat|rename|renameat|renameat2|link|linkat|symlink|symlinkat|)"
        R"(truncate|creat|mknod|mknodat|chmod|fchmodat|chown|lchown|fchownat|utime|utimes|utimensat|)"
        R"(setxattr|lsetxattr|removexattr|lremovexattr)\()");
    static const std::regex writingOpen(R"(\bopen(at|at2)?\(.*(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC))");
    std::vector<std::string> changes;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        // ThreadSanitizer's runtime keeps a scratch file of its own (in TMPDIR, else /tmp), which
        // is not the program's doing.
        if ((std::regex_search(line, changing) || std::regex_search(line, writingOpen)) &&
            line.find("/tsan.rodata.") == std::string::npos)
            changes.push_back(line);
    return changes;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "  " + line + "\n";
    return text;
}

// ---------------------------------------------------------------------------------------------
// Nothing written: a whole run, with a click and a key in the memo and a close, under strace,
// with a fresh home and fresh XDG folders.

TEST(NothingWrittenTest, ARunLeavesTheHomeAndXdgFoldersEmptyAndChangesNoFile) {
    const fs::path base = makeTempDir("simpledemo-user-");
    const std::map<std::string, fs::path> folders{{"HOME", base / "home"},
                                                  {"XDG_CONFIG_HOME", base / "config"},
                                                  {"XDG_CACHE_HOME", base / "cache"},
                                                  {"XDG_DATA_HOME", base / "data"},
                                                  {"XDG_STATE_HOME", base / "state"}};
    DemoOptions options;
    for (const auto& [name, folder] : folders) {
        fs::create_directory(folder);
        options.environment[name] = folder.string();
    }
    // LeakSanitizer stops the program's threads with ptrace, which a traced process cannot.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
    const fs::path log = base / "trace";
    options.args = {"-f", "-z", "-qq", "-e", "trace=%file", "-o", log.string(), options.executable};
    options.executable = "/usr/bin/strace";

    {
        DemoSession session(options);
        const Window window = session.start();
        session.waitFirstPaint();
        session.observer().focus(window);
        session.observer().click(window, kInMemo.x, kInMemo.y);
        session.observer().typeText("x\n");
        session.observer().closeWindow(window);
        EXPECT_EQ(session.program().waitExit(10s), 0) << session.program().stderrText();
    }

    std::ifstream in(log);
    ASSERT_TRUE(in) << "strace wrote no log at " << log;
    const std::string trace{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The trace must have seen the program at work, or an empty list proves nothing.
    ASSERT_NE(trace.find("/usr/share/X11/locale"), std::string::npos) << "the trace shows no start-up:\n" << trace;
    EXPECT_EQ(joined(fileSystemChanges(trace)), "") << "the program changed the file system";
    for (const auto& [name, folder] : folders)
        EXPECT_EQ(joined(entriesBelow(folder)), "") << name << " is no longer empty";
    fs::remove_all(base);
}

// ---------------------------------------------------------------------------------------------
// Composed input: the keys go through XTest with a layout set by setxkbmap; the memo's text is
// read back through the clipboard after select all and copy.

const std::vector<std::string> kDeadKeys{"us", "-variant", "intl"};
const std::vector<std::string> kComposeKey{"us", "-option", "compose:ralt"};

struct ComposeCase {
    const char* name;
    const char* locale;
    std::vector<std::string> keyboard;
    std::vector<KeySym> keys;
    std::string text;  // the memo's whole text afterwards, UTF-8
    const char* composeFile = nullptr;  // the user's Compose file (XCOMPOSEFILE), if any
};

void PrintTo(const ComposeCase& c, std::ostream* out) { *out << c.name; }

// The user's locale comes from LANG alone; no input method server, no ~/.XCompose.
std::map<std::string, std::string> composeEnvironment(const std::string& locale, const fs::path& home) {
    return {{"LANG", locale}, {"LC_ALL", ""}, {"LC_CTYPE", ""}, {"XMODIFIERS", ""}, {"HOME", home.string()}};
}

// en_US.UTF-8 compiled into a folder of the test's own (LOCPATH), as a fresh machine need not
// have it generated; C.UTF-8 is always there.
class ComposedInputTest : public ::testing::TestWithParam<ComposeCase> {
protected:
    static std::string LocaleFolder() {
        static const std::string folder = [] {
            const std::string path = makeTempDir("simpledemo-locale-");
            // One compiled locale for the tests of the process, removed at its exit.
            static const std::string removed = path;
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(removed, ignored);
            });
            Process::Options run;
            run.argv = {"localedef", "-i", "en_US", "-f", "UTF-8", path + "/en_US.UTF-8"};
            Process localedef(run);
            const auto code = localedef.waitExit(60s);
            if (code != 0) throw std::runtime_error(localedef.commandLine() + " failed: " + localedef.stderrText());
            return path;
        }();
        return folder;
    }
};

TEST_P(ComposedInputTest, TheMemoGetsTheComposedCharacter) {
    const ComposeCase& c = GetParam();
    DemoOptions options;
    options.keyboard = c.keyboard;
    const fs::path home = makeTempDir("simpledemo-home-");
    options.environment = composeEnvironment(c.locale, home);
    if (std::string(c.locale) == "en_US.UTF-8") options.environment["LOCPATH"] = LocaleFolder();
    if (c.composeFile != nullptr) {
        std::ofstream(home / "Compose") << c.composeFile;
        options.environment["XCOMPOSEFILE"] = (home / "Compose").string();
    }

    DemoSession session(options);
    const Window window = session.startFocused();
    Observer& observer = session.observer();
    observer.click(window, kInMemo.x, kInMemo.y);
    // The new text replaces the two lines, so that the memo holds exactly what was typed.
    observer.keyTap(XK_a, kControl);
    observer.keyTap(XK_BackSpace);
    for (const KeySym key : c.keys) observer.keyTap(key);
    // A plain key after the sequence: it comes after the composed character, and alone.
    observer.keyTap(XK_x);
    observer.keyTap(XK_a, kControl);
    observer.keyTap(XK_c, kControl);

    const auto text = readClipboard(session.server(), 5s);
    ASSERT_TRUE(text.has_value()) << "the memo's text never came to the clipboard";
    EXPECT_EQ(*text, c.text + "x");
    EXPECT_TRUE(session.program().running());
    EXPECT_EQ(session.program().stderrText(), "");
    fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(
    Keyboards, ComposedInputTest,
    ::testing::Values(
        ComposeCase{"DeadAcuteThenE", "C.UTF-8", kDeadKeys, {XK_dead_acute, XK_e}, "\u00e9"},
        // dead_diaeresis is the shifted level of the same key.
        ComposeCase{"DeadDiaeresisThenU", "C.UTF-8", kDeadKeys, {XK_dead_diaeresis, XK_u}, "\u00fc"},
        // A dead key followed by space gives the accent itself, as typists write an apostrophe.
        ComposeCase{"DeadAcuteThenSpace", "C.UTF-8", kDeadKeys, {XK_dead_acute, XK_space}, "'"},
        ComposeCase{"ComposeApostropheE", "C.UTF-8", kComposeKey, {XK_Multi_key, XK_apostrophe, XK_e}, "\u00e9"},
        // Beyond Latin-1, which is all that composing in the C locale can give.
        ComposeCase{"DeadAcuteThenC", "C.UTF-8", kDeadKeys, {XK_dead_acute, XK_c}, "\u0107"},
        ComposeCase{"ComposeEqualsE", "C.UTF-8", kComposeKey, {XK_Multi_key, XK_equal, XK_e}, "\u20ac"},
        ComposeCase{"ComposeMinusGreater", "C.UTF-8", kComposeKey, {XK_Multi_key, XK_minus, XK_greater}, "\u2192"},
        ComposeCase{"DeadAcuteThenCInEnUs", "en_US.UTF-8", kDeadKeys, {XK_dead_acute, XK_c}, "\u0107"},
        ComposeCase{"ComposeEqualsEInEnUs", "en_US.UTF-8", kComposeKey, {XK_Multi_key, XK_equal, XK_e}, "\u20ac"},
        // A user's file that does not parse leaves the locale's table (xkbcommon gives none).
        ComposeCase{"DeadAcuteThenEWithABrokenComposeFile", "C.UTF-8", kDeadKeys, {XK_dead_acute, XK_e}, "\u00e9",
                    "<dead_acute> <e> : \"\\u broken\n<Multi_key> <<< :: ((( \n include \"/nonexistent\"\n"}),
    [](const ::testing::TestParamInfo<ComposeCase>& param) { return std::string(param.param.name); });

// Keys typed while the first paint still runs (it takes 600 ms, in steps of 200) wait until it is
// over, and a dead key among them composes with the key after it all the same.
TEST(ComposedDuringThePaintTest, KeysTypedBeforeThePictureIsCompleteAreComposed) {
    DemoOptions options;
    options.keyboard = kDeadKeys;
    const fs::path home = makeTempDir("simpledemo-home-");
    options.environment = composeEnvironment("C.UTF-8", home);

    DemoSession session(options);
    const Window window = session.start();
    Observer& observer = session.observer();
    ASSERT_TRUE(observer.waitForPixel(window, kSquareOnly, kRed, 10s)) << "the first paint never began";
    observer.focus(window);
    observer.click(window, kInMemo.x, kInMemo.y);
    observer.keyTap(XK_a, kControl);
    observer.keyTap(XK_BackSpace);
    for (const KeySym key : {XK_dead_acute, XK_e, XK_x}) observer.keyTap(key);
    // The server had every key before the paint's last step, which turns the ellipse white.
    ASSERT_FALSE(observer.pixel(window, kEllipseOnly.x, kEllipseOnly.y) == kWhite) << "the paint was over already";
    session.waitFirstPaint();
    observer.keyTap(XK_a, kControl);
    observer.keyTap(XK_c, kControl);

    const auto text = readClipboard(session.server(), 5s);
    ASSERT_TRUE(text.has_value()) << "the memo's text never came to the clipboard";
    EXPECT_EQ(*text, "\u00e9x");
    EXPECT_EQ(session.program().stderrText(), "");
    fs::remove_all(home);
}

// With only a layout that has no Latin letters, Ctrl and a letter act by the key's place on a
// US keyboard: Ctrl and the key of A (ф) select all, Ctrl and the key of C (с) copy.
TEST(NonLatinLayoutTest, ShortcutsGoByTheKeysPlaceInAUsLayout) {
    DemoOptions options;
    options.keyboard = {"ru"};
    DemoSession session(options);
    const Window window = session.startFocused();
    Observer& observer = session.observer();
    observer.click(window, kInMemo.x, kInMemo.y);
    observer.keyTap(XK_Cyrillic_ef, kControl);
    observer.keyTap(XK_Cyrillic_es, kControl);
    const auto text = readClipboard(session.server(), 5s);
    ASSERT_TRUE(text.has_value()) << "Ctrl+C in ru put nothing on the clipboard";
    EXPECT_EQ(*text, "This program demonstrates usage of timers and form paint\nsimple but effective demo.");
    // Typing still types the layout's letters.
    observer.keyTap(XK_Cyrillic_ef);
    observer.keyTap(XK_Cyrillic_ef, kControl);
    observer.keyTap(XK_Cyrillic_es, kControl);
    const auto typed = readClipboard(session.server(), 5s);
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(*typed, "\u0444");
    EXPECT_EQ(session.program().stderrText(), "");
}

}  // namespace
}  // namespace e2e
