// Tight resource limits at start-up: the program either runs (its window maps, the paint sequence
// plays with the button's caption, a press plays the flash, a close ends it with 0 and nothing on
// standard error) or ends in the one start-up line that names what ran out, with exit code 1.
// Where the dynamic loader cannot load the program at all, before any of its code runs, the
// loader's own line and exit code 127 stand. Never a signal, never a line that blames something
// else.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DemoSession.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Resource { AddressSpace, Stack, Descriptors, Processes };

const char* nameOf(Resource resource) {
    switch (resource) {
        case Resource::AddressSpace: return "address space";
        case Resource::Stack: return "stack";
        case Resource::Descriptors: return "descriptors";
        case Resource::Processes: return "processes";
    }
    return "?";
}

std::string amountOf(Resource resource, long value) {
    switch (resource) {
        case Resource::AddressSpace: return std::to_string(value) + " MB";
        case Resource::Stack: return std::to_string(value) + " KiB";
        default: return std::to_string(value);
    }
}

// What one run under a limit came to.
struct Outcome {
    enum class Kind { Runs, OneLine, Loader, LoaderCrash, Other } kind = Kind::Other;
    std::string className;  // of the one line
    std::string message;    // of the one line, or what went wrong otherwise
};

std::string describe(const Outcome& outcome) {
    switch (outcome.kind) {
        case Outcome::Kind::Runs: return "runs";
        case Outcome::Kind::OneLine: return "one line, exit 1: " + outcome.className + " '" + outcome.message + "'";
        case Outcome::Kind::Loader: return "the loader's line, exit 127: '" + outcome.message + "'";
        case Outcome::Kind::LoaderCrash: return "SIGSEGV before any window, nothing on standard error";
        case Outcome::Kind::Other: return "OTHER: " + outcome.message;
    }
    return "?";
}

// The start-up error line, as the platform prints it where no box can be shown.
std::optional<Outcome> parseStartupLine(const std::string& errors) {
    static const std::regex line(
        "simpledemo: Application Error: Exception ([A-Za-z]+) in module simpledemo at [0-9A-F]{8}\\. ([^\n]*)\n");
    std::smatch match;
    if (!std::regex_match(errors, match, line)) return std::nullopt;
    return Outcome{Outcome::Kind::OneLine, match[1], match[2]};
}

// The dynamic loader's own line where it cannot load the program: "<path>: error while loading
// shared libraries: <library>: <why>".
std::optional<Outcome> parseLoaderLine(const std::string& errors) {
    static const std::regex line("[^\n]*/simpledemo: error while loading shared libraries: ([^\n]*)\n");
    std::smatch match;
    if (!std::regex_match(errors, match, line)) return std::nullopt;
    return Outcome{Outcome::Kind::Loader, "", match[1]};
}

// The end of a program's standard error, on one line of the table.
std::string tail(const std::string& text, std::size_t most = 600) {
    std::string end = text.size() <= most ? text : "..." + text.substr(text.size() - most);
    std::replace(end.begin(), end.end(), '\n', ' ');
    return end;
}

// The user ids the process-limit runs take: root is not bound by RLIMIT_NPROC, and each run counts
// only its own processes, whatever else runs at the same time.
uid_t processLimitUser(long value) {
    return static_cast<uid_t>(200000 + (getpid() % 100000) * 8 + value);
}

std::optional<Window> lookFor(Observer& observer, const std::string& title) {
    try {
        return observer.findWindow(title, 0ms);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// Whether the button's caption shows: a dark pixel inside its border.
bool captionShows(Observer& observer, Window window) {
    const Image inside = observer.grab(window, {kButton1.x + 4, kButton1.y + 4, kButton1.width - 8, kButton1.height - 8});
    return std::any_of(inside.pixels().begin(), inside.pixels().end(),
                       [](const Rgb& p) { return p.r < 100 && p.g < 100 && p.b < 100; });
}

Outcome ended(Program& program, const std::string& before) {
    const auto code = program.waitExit(5s);
    const std::string errors = program.stderrText();
    if (!code) return {Outcome::Kind::Other, "", before + "still running; stderr: " + tail(errors)};
    if (const auto signal = program.terminatingSignal()) {
        // What the dynamic loader does where it overruns a tight stack while it maps the libraries.
        if (*signal == SIGSEGV && errors.empty() && before == "no window; ") return {Outcome::Kind::LoaderCrash, "", ""};
        return {Outcome::Kind::Other, "", before + "killed by signal " + std::to_string(*signal) + "; stderr: " + tail(errors)};
    }
    if (*code == 127)
        if (auto line = parseLoaderLine(errors)) return *line;
    if (*code != 1) return {Outcome::Kind::Other, "", before + "exit " + std::to_string(*code) + "; stderr: " + tail(errors)};
    if (auto line = parseStartupLine(errors)) return *line;
    return {Outcome::Kind::Other, "", before + "exit 1 but stderr is not the one line: " + tail(errors)};
}

Outcome paintsAndCloses(Program& program, Observer& observer, Window window);

// softOnly: the hard limit stays high, so that the program may raise its soft limit itself.
Outcome runUnder(Resource resource, long value, bool softOnly) {
    XServer server;
    std::vector<std::string> args;
    switch (resource) {
        case Resource::AddressSpace: args = {"--as=" + std::to_string(value << 20), SIMPLEDEMO_PATH}; break;
        case Resource::Stack:
            args = {"--stack=" + std::to_string(value << 10) + (softOnly ? ":unlimited" : ""), SIMPLEDEMO_PATH};
            break;
        case Resource::Descriptors:
            args = {"--nofile=" + std::to_string(value) + (softOnly ? ":1024" : ""), SIMPLEDEMO_PATH};
            break;
        case Resource::Processes: {
            const std::string user = std::to_string(processLimitUser(value));
            args = {"--nproc=" + std::to_string(value), "/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user,
                    "--clear-groups", SIMPLEDEMO_PATH};
            break;
        }
    }
    // A home of nobody's, so that fontconfig finds no cache it could write for the other users.
    std::map<std::string, std::string> environment{{"HOME", "/nonexistent"}};
#ifdef SIMPLEDEMO_SANITIZED
    // LeakSanitizer's check at exit needs a thread of its own, which a process limit may refuse.
    if (resource == Resource::Processes) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        environment["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
    }
#endif
    Program program(server, "/usr/bin/prlimit", args, environment);
    Observer observer(server);
    std::optional<Window> window;
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline && program.running()) {
        if ((window = lookFor(observer, kTitle))) break;
        if (const auto box = lookFor(observer, "Application Error")) {
            // The box's line is out already; the box ends the program once it is closed.
            observer.closeWindow(*box);
            return ended(program, "error box; ");
        }
        std::this_thread::sleep_for(20ms);
    }
    if (!window) return ended(program, "no window; ");
    try {
        return paintsAndCloses(program, observer, *window);
    } catch (const std::runtime_error& e) {
        // The window went while the observer looked at it.
        return ended(program, std::string("window mapped, then ") + e.what() + "; ");
    }
}

Outcome paintsAndCloses(Program& program, Observer& observer, Window window) {
    if (!observer.waitForPixel(window, kSquareOnly, kRed, 5s)) return ended(program, "no red square; ");
    if (!observer.waitForPixel(window, {125, 150}, kWhite, 5s)) return ended(program, "no white ellipse; ");
    bool caption = false;
    for (const auto until = Clock::now() + 3s; !caption && Clock::now() < until && program.running();
         std::this_thread::sleep_for(20ms))
        caption = captionShows(observer, window);
    if (!caption) return ended(program, "no caption on the button; ");
    // The press arms the timer, whose tick plays the flash: the rest of what the program does.
    observer.click(window, kButton1.x + kButton1.width / 2, kButton1.y + kButton1.height / 2);
    if (!observer.waitForPixel(window, kCircleOnly, kLime, 5s)) return ended(program, "no flash after a press; ");
    if (!observer.waitForPixel(window, kCircleOnly, kWhite, 5s)) return ended(program, "the flash did not end; ");
    observer.closeWindow(window);
    const auto code = program.waitExit(5s);
    const std::string errors = program.stderrText();
    if (!code) return {Outcome::Kind::Other, "", "painted, but a close did not end it; stderr: " + tail(errors)};
    if (const auto signal = program.terminatingSignal())
        return {Outcome::Kind::Other, "", "painted, then signal " + std::to_string(*signal) + "; stderr: " + tail(errors)};
    if (*code != 0) return {Outcome::Kind::Other, "", "painted, then exit " + std::to_string(*code) + ": " + tail(errors)};
    if (!errors.empty()) return {Outcome::Kind::Other, "", "runs, but says: " + tail(errors)};
    return {Outcome::Kind::Runs, "", ""};
}

// What a line must say when that resource ran out. The loader names it in its own words: a
// segment it could not map, a library it could not open for want of a descriptor (error 24,
// EMFILE), or its own stack overrun.
bool namesTheCause(Resource resource, const Outcome& outcome) {
    if (outcome.kind == Outcome::Kind::Loader) {
        switch (resource) {
            case Resource::AddressSpace:
                return outcome.message.find("failed to map segment") != std::string::npos ||
                       outcome.message.find("cannot allocate memory") != std::string::npos ||
                       outcome.message.find("Cannot allocate memory") != std::string::npos;
            case Resource::Descriptors: return outcome.message.find("Error 24") != std::string::npos;
            default: return false;
        }
    }
    if (outcome.kind != Outcome::Kind::OneLine) return false;
    switch (resource) {
        case Resource::AddressSpace: return outcome.className == "EOutOfMemory" && outcome.message == "Out of memory.";
        case Resource::Stack:
            return outcome.className == "EOutOfResources" && outcome.message.starts_with("Stack too small");
        case Resource::Descriptors:
            return outcome.message.find(": no file descriptor left (Too many open files)") != std::string::npos;
        case Resource::Processes:
            return outcome.className == "EOutOfResources" && outcome.message.starts_with("No thread could be started");
    }
    return false;
}

enum class Expect { Runs, Fails, Either };

struct Cell {
    Resource resource;
    long value;
    Expect expect;
    bool softOnly = false;
};

bool skipped(const Cell& cell, std::string& why) {
#ifdef SIMPLEDEMO_SANITIZED
    if (cell.resource == Resource::AddressSpace) {
        why = "AddressSanitizer cannot run under a limit on the address space";
        return true;
    }
#endif
    if (cell.resource == Resource::Processes && geteuid() != 0) {
        why = "only root can run the program as a user of its own, whose processes the limit counts";
        return true;
    }
    return false;
}

struct Result {
    Cell cell;
    Outcome outcome;
    std::string skippedBecause;
};

// Every cell, several at a time: each has its own server.
std::vector<Result> runAll(const std::vector<Cell>& cells) {
    std::vector<Result> results(cells.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const unsigned parallel = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u);
    for (unsigned i = 0; i < parallel; ++i)
        workers.emplace_back([&] {
            for (std::size_t at = next++; at < cells.size(); at = next++) {
                results[at].cell = cells[at];
                if (skipped(cells[at], results[at].skippedBecause)) continue;
                try {
                    results[at].outcome = runUnder(cells[at].resource, cells[at].value, cells[at].softOnly);
                } catch (const std::exception& e) {
                    results[at].outcome = {Outcome::Kind::Other, "", std::string("the test could not run it: ") + e.what()};
                }
            }
        });
    for (std::thread& worker : workers) worker.join();
    return results;
}

void check(const std::vector<Result>& results) {
    for (const Result& r : results) {
        const std::string where = std::string(nameOf(r.cell.resource)) + " " + amountOf(r.cell.resource, r.cell.value) +
                                  (r.cell.softOnly ? " (soft limit only)" : "");
        if (!r.skippedBecause.empty()) {
            std::cout << where << ": skipped (" << r.skippedBecause << ")\n";
            continue;
        }
        std::cout << where << ": " << describe(r.outcome) << "\n";
        const bool runs = r.outcome.kind == Outcome::Kind::Runs;
        // In 16 KiB of stack the dynamic loader now and then overruns it while it maps the
        // libraries (about one start in fifteen, by where the stack's randomised top falls), before
        // any code of the program runs: seen under a debugger in _dl_map_object_from_fd.
        const bool loaderCrash = r.outcome.kind == Outcome::Kind::LoaderCrash && r.cell.resource == Resource::Stack &&
                                 r.cell.value <= 16 && !r.cell.softOnly;
        const bool fails = namesTheCause(r.cell.resource, r.outcome) || loaderCrash;
        switch (r.cell.expect) {
            case Expect::Runs: EXPECT_TRUE(runs) << where << ": " << describe(r.outcome); break;
            case Expect::Fails: EXPECT_TRUE(fails) << where << ": " << describe(r.outcome); break;
            case Expect::Either: EXPECT_TRUE(runs || fails) << where << ": " << describe(r.outcome); break;
        }
    }
}

// The cells that matter: each limit's ends and the cells about each boundary, among them the ones
// that once ended in a signal (address space 44 to 48 MB, stack 64 KiB and less) or in a line that
// blamed the wrong thing (5 descriptors, no process to spare). At 16 MB and with 3 descriptors the
// dynamic loader cannot load the program, and says so itself (exit 127): a failing cell may end in
// either line, a running one only runs.
TEST(TightLimits, EachEndsInRunningOrOneLineNamingWhatRanOut) {
    check(runAll({
        {Resource::AddressSpace, 16, Expect::Fails},
        {Resource::AddressSpace, 20, Expect::Fails},
        {Resource::AddressSpace, 32, Expect::Fails},
        {Resource::AddressSpace, 44, Expect::Fails},
        {Resource::AddressSpace, 48, Expect::Either},
        {Resource::AddressSpace, 52, Expect::Either},
        {Resource::AddressSpace, 56, Expect::Runs},
        {Resource::AddressSpace, 64, Expect::Runs},
        {Resource::Stack, 16, Expect::Fails},
        {Resource::Stack, 20, Expect::Fails},
        {Resource::Stack, 64, Expect::Fails},
        {Resource::Stack, 128, Expect::Fails},
        {Resource::Stack, 256, Expect::Runs},
        {Resource::Stack, 1024, Expect::Runs},
        {Resource::Stack, 20, Expect::Runs, true},
        {Resource::Descriptors, 3, Expect::Fails},
        {Resource::Descriptors, 4, Expect::Fails},
        {Resource::Descriptors, 5, Expect::Fails},
        {Resource::Descriptors, 6, Expect::Runs},
        {Resource::Descriptors, 16, Expect::Runs},
        {Resource::Descriptors, 4, Expect::Runs, true},
        {Resource::Processes, 0, Expect::Runs},
        {Resource::Processes, 1, Expect::Runs},
        {Resource::Processes, 2, Expect::Runs},
        {Resource::Processes, 4, Expect::Runs},
    }));
}

// The whole table, as the closing notes quote it: every cell runs or says what ran out.
TEST(TightLimitsSoak, WholeTable) {
    std::vector<Cell> cells;
    for (long mb = 16; mb <= 64; mb += 4)
        cells.push_back({Resource::AddressSpace, mb, Expect::Either});
    for (long kib : {16, 32, 48, 64, 96, 128, 256, 512, 1024})
        cells.push_back({Resource::Stack, kib, Expect::Either});
    for (long n = 3; n <= 16; ++n) cells.push_back({Resource::Descriptors, n, Expect::Either});
    for (long n = 0; n <= 4; ++n) cells.push_back({Resource::Processes, n, Expect::Either});
    check(runAll(cells));
}

// A text from outside is quoted in the one line only as far as a line can hold: a DISPLAY of
// 64 KiB comes out as its first 200 characters and an ellipsis.
TEST(TightLimits, DisplayNameOfSixtyFourKiBIsCutInTheOneLine) {
    XServer server;
    const std::string name(64 * 1024, 'x');
    Program program(server, SIMPLEDEMO_PATH, {}, {{"DISPLAY", name}});
    const auto code = program.waitExit(10s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_FALSE(program.terminatingSignal().has_value());
    const auto line = parseStartupLine(program.stderrText());
    ASSERT_TRUE(line.has_value()) << tail(program.stderrText());
    EXPECT_EQ(line->className, "EDisplayError");
    EXPECT_EQ(line->message, "Cannot open display " + name.substr(0, 200) + "\u2026.");
}

}  // namespace
}  // namespace e2e
