// Measures simpledemo against four peers, each started on its own private Xvfb and watched from a
// second client: start-up to the mapped window and to the first red pixel, peak memory, the size
// of the stripped executable, how closely the 200 ms steps and the 1000 ms tick show on screen,
// and what the program costs while it sits idle. The programs take turns within each round, so
// that every peer meets the same machine load as simpledemo. Nothing has the keyboard focus in
// those runs; simpledemo is then started once more and given the focus, for what its memo's caret
// costs while it blinks and once it has come to rest.
//
// Usage: simpledemo_bench [--runs N] [--idle SECONDS] [--simpledemo PATH] [--trace]
// --simpledemo measures another build of the program, e.g. one with a change being tried;
// --trace prints, for each run of it, the press and the changes on screen in CLOCK_MONOTONIC
// milliseconds and what the program wrote to standard error, to line up with its own stamps.

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Program.h"
#include "XServer.h"
#include "BenchTools.h"
#include "Press.h"
#include "Table.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 10s;
constexpr auto kMemoryAt = 2s;
// The caret blinks every 530 ms and rests after 10 s without input: its blink is counted from 1 s
// to 9 s after the focus, the rest from 11 s on, clear of the focus's own repaint and the last blink.
constexpr auto kBlinkFrom = 1s;
constexpr auto kBlinkTo = 9s;
constexpr auto kRestFrom = 11s;
constexpr auto kRestLooksApart = 600ms;
// The memo in the client area, and where its text begins: the caret stands at the text's start
// when nothing has moved it.
inline constexpr e2e::Rect kMemo{192, 208, 297, 33};
constexpr int kMemoTextLeft = 4;
constexpr int kMemoTextTop = 3;

enum class Kind { Ours, PaintsRed, MapsOnly };

struct Contender {
    std::string label;
    std::string path;
    Kind kind;
};

struct RunResult {
    double mappedMs = kNaN;
    double firstRedMs = kNaN;
    double hwmKiB = kNaN;
    double pssKiB = kNaN;      // smaps_rollup, at the same moment as VmHWM
    double privateKiB = kNaN;  // Private_Clean + Private_Dirty
    std::map<std::string, double> privateByMapping;  // KiB, from smaps
    double wakeupsPerSecond = kNaN;
    double cpuStatMs = kNaN;
    double cpuSchedMs = kNaN;
    std::vector<Overshoot> paintSteps;  // red->blue, blue->yellow, yellow->white at the ellipse
    Overshoot pressToLime;
    std::vector<Overshoot> flashSteps;  // lime->blue, blue->yellow, yellow->white at the circle
    // simpledemo given the focus:
    double blinkWakeupsPerSecond = kNaN;
    double restWakeupsPerSecond = kNaN;
    double caretShown = kNaN;  // 1 when the caret rests shown, 0 when not
    std::string caretNote;
};

// The interval from change a to change b, less its nominal length. b.ms - a.previousMs never
// understates it and b.previousMs - a.ms never overstates it; the midpoint of the two is taken.
Overshoot Between(const e2e::Change& a, const e2e::Change& b, double nominalMs) {
    const double longest = b.ms - a.previousMs;
    const double shortest = b.previousMs - a.ms;
    return Overshoot{(longest + shortest) / 2 - nominalMs, (longest - shortest) / 2};
}

// The colours of a sequence at one point, each 200 ms after the one before.
std::vector<Overshoot> Steps(const std::vector<e2e::Change>& changes, const std::vector<e2e::Rgb>& colours) {
    std::vector<Overshoot> steps;
    int at = FindChange(changes, colours.front());
    for (std::size_t i = 1; i < colours.size(); ++i) {
        const int next = at < 0 ? -1 : FindChange(changes, colours[i], at + 1);
        if (at >= 0 && next >= 0)
            steps.push_back(Between(changes[static_cast<std::size_t>(at)], changes[static_cast<std::size_t>(next)], 200));
        else
            steps.push_back(Overshoot{});
        at = next;
    }
    return steps;
}

// ---- /proc ---------------------------------------------------------------------------------

// A "Name: value" field of a status file, as a number; NaN when missing.
double StatusField(const std::string& status, const std::string& name) {
    const std::string key = name + ":";
    const auto at = status.find(key);
    if (at == std::string::npos) return kNaN;
    return std::strtod(status.c_str() + at + key.size(), nullptr);
}

// Private_Clean + Private_Dirty of each mapping in /proc/PID/smaps, summed by what it maps: a
// file's name, or [heap], [stack], "anonymous".
std::map<std::string, double> PrivateByMapping(const std::string& smaps) {
    std::map<std::string, double> kib;
    std::istringstream lines(smaps);
    std::string line, name;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        // A mapping's header starts with its address range ("5555-5566 r-xp ..."); fields with a name.
        const auto colon = line.find(':');
        const auto space = line.find(' ');
        if (colon == std::string::npos || (space != std::string::npos && space < colon)) {
            std::istringstream header(line);
            std::string range, perms, offset, device, inode;
            header >> range >> perms >> offset >> device >> inode;
            std::getline(header >> std::ws, name);
            if (name.empty()) name = "anonymous";
            if (const auto slash = name.rfind('/'); slash != std::string::npos && name[0] == '/')
                name = name.substr(slash + 1);
            continue;
        }
        if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:"))
            kib[name] += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
    return kib;
}

std::vector<std::string> Tasks(pid_t pid) {
    std::vector<std::string> tasks;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        tasks.push_back(entry.path().string());
    return tasks;
}

// Context switches of all the process's threads: every time one went to sleep or was put off the
// processor, i.e. at least every wakeup.
double ContextSwitches(pid_t pid) {
    double total = 0;
    for (const std::string& task : Tasks(pid)) {
        const std::string status = ReadText(task + "/status");
        total += StatusField(status, "voluntary_ctxt_switches") + StatusField(status, "nonvoluntary_ctxt_switches");
    }
    return total;
}

// utime + stime of /proc/PID/stat (the whole process), in milliseconds; clock-tick resolution.
double StatCpuMs(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return kNaN;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    // After the name: state is field 3, utime 14, stime 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) utime = std::strtod(field.c_str(), nullptr);
        if (index == 15) stime = std::strtod(field.c_str(), nullptr);
    }
    return (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Time on the processor from the scheduler's own accounting, in nanoseconds resolution.
double SchedCpuMs(pid_t pid) {
    double ns = 0;
    for (const std::string& task : Tasks(pid)) ns += std::strtod(ReadText(task + "/schedstat").c_str(), nullptr);
    return ns / 1e6;
}

std::string ResolveInPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

// The size of a stripped copy; the executable itself is left as built.
double StrippedBytes(const std::string& path) {
    const std::string copy = std::filesystem::temp_directory_path() / ("bench-strip-" + std::to_string(getpid()));
    const std::string command = "strip -o '" + copy + "' '" + path + "'";
    if (std::system(command.c_str()) != 0) return kNaN;
    const double size = static_cast<double>(std::filesystem::file_size(copy));
    std::filesystem::remove(copy);
    return size;
}

// ---- simpledemo with the focus ------------------------------------------------------------

bool Dark(e2e::Rgb c) { return std::max({c.r, c.g, c.b}) <= 64; }

// Columns memo.left+3 .. +5 of the memo, top to bottom.
e2e::Rect CaretColumns() { return e2e::Rect{kMemo.x + kMemoTextLeft - 1, kMemo.y, 3, kMemo.height}; }

// The caret in a grab of CaretColumns(): a run of dark pixels in one column from the text's top,
// of which at least one was not dark without the focus (the first glyph may be dark there too).
// Its height, 0 when there is none.
int CaretHeight(const e2e::Image& focused, const e2e::Image& unfocused) {
    int best = 0;
    for (int x = 0; x < focused.width(); ++x) {
        int height = 0;
        bool added = false;
        for (int y = kMemoTextTop; y < focused.height() && Dark(focused.at(x, y)); ++y, ++height)
            added = added || !Dark(unfocused.at(x, y));
        if (added) best = std::max(best, height);
    }
    return best;
}

// A fresh simpledemo on the same server, left alone until its start-up is over and then given the
// keyboard focus from this client, as a window manager would when the user picks it.
void RunFocused(e2e::XServer& server, e2e::Observer& observer, const Contender& contender,
                std::chrono::seconds idle, RunResult& result) {
    Display* display = observer.display();
    MapWatch window(display);
    window.Watch();
    e2e::Program program(server, contender.path);
    const auto start = Clock::now();
    window.Wait(start, std::chrono::duration_cast<std::chrono::milliseconds>(kStartTimeout));
    if (!observer.waitForPixel(window.id, kEllipse, kWhite, std::chrono::duration_cast<std::chrono::milliseconds>(kStartTimeout)))
        throw std::runtime_error(contender.label + ", focused: the paint never finished");
    std::this_thread::sleep_until(start + kMemoryAt);
    auto grabCaretColumns = [&] {
        window.Drain();
        const e2e::Rect area = CaretColumns();
        return observer.grabRoot(e2e::Rect{window.x + area.x, window.y + area.y, area.width, area.height});
    };
    const e2e::Image unfocused = grabCaretColumns();

    const pid_t pid = program.pid();
    observer.focus(window.id);
    const auto focusedAt = Clock::now();
    std::this_thread::sleep_until(focusedAt + kBlinkFrom);
    const double blink0 = ContextSwitches(pid);
    std::this_thread::sleep_until(focusedAt + kBlinkTo);
    const double blink1 = ContextSwitches(pid);
    std::this_thread::sleep_until(focusedAt + kRestFrom);
    const double rest0 = ContextSwitches(pid);
    std::this_thread::sleep_until(focusedAt + kRestFrom + idle);
    const double rest1 = ContextSwitches(pid);
    if (!program.running()) throw std::runtime_error(contender.label + " ended while focused");
    result.blinkWakeupsPerSecond = (blink1 - blink0) / std::chrono::duration<double>(kBlinkTo - kBlinkFrom).count();
    result.restWakeupsPerSecond = (rest1 - rest0) / static_cast<double>(idle.count());

    const e2e::Image first = grabCaretColumns();
    std::this_thread::sleep_for(kRestLooksApart);
    const e2e::Image second = grabCaretColumns();
    const int height = CaretHeight(second, unfocused);
    const bool still = first == second;
    result.caretShown = still && height > 0 ? 1 : 0;
    result.caretNote = std::string(still ? "still" : "changed") + ", dark run " + std::to_string(height) + " px";
    program.kill();
}

// ---- one run --------------------------------------------------------------------------------

double MonotonicMs(Clock::time_point origin, double ms) {
    return std::chrono::duration<double, std::milli>(origin.time_since_epoch()).count() + ms;
}

RunResult RunOnce(const Contender& contender, std::chrono::seconds idle, bool trace) {
    RunResult result;
    e2e::XServer server;
    e2e::Observer observer(server);
    Display* display = observer.display();
    MapWatch window(display);
    window.Watch();

    auto program = std::make_unique<e2e::Program>(server, contender.path);
    // The constructor returns once exec has replaced the child: the clock starts at the exec.
    const auto start = Clock::now();
    e2e::Sampler startSampler(observer, start);
    const pid_t pid = program->pid();
    const auto deadline = start + kStartTimeout;
    window.Wait(start, std::chrono::duration_cast<std::chrono::milliseconds>(kStartTimeout));
    result.mappedMs = window.mappedMs;

    if (contender.kind != Kind::MapsOnly) {
        // Before the window was mapped nothing of it showed: a sample of a colour no picture has,
        // so that the first real sample's colour counts as a change bracketed by the map.
        std::vector<e2e::Sample> samples{
            e2e::Sample{window.lookedBeforeMs, window.mappedMs, {{1, 2, 3}, {1, 2, 3}}}};
        auto next = Clock::now();
        for (;;) {
            if (Clock::now() > deadline) throw std::runtime_error(contender.label + ": the paint never finished");
            window.Drain();
            samples.push_back(startSampler.take({window.ToRoot(kSquare), window.ToRoot(kEllipse)}));
            const auto& colours = samples.back().colours;
            if (contender.kind == Kind::PaintsRed && colours[0] == kRed) break;
            if (contender.kind == Kind::Ours && colours[1] == kWhite) break;
            next += kSampleInterval;
            std::this_thread::sleep_until(next);
        }
        const auto square = e2e::changes(samples, 0);
        if (const int red = FindChange(square, kRed); red >= 0) {
            const e2e::Change& c = square[static_cast<std::size_t>(red)];
            result.firstRedMs = (c.previousMs + c.ms) / 2;
        }
        if (contender.kind == Kind::Ours)
            result.paintSteps = Steps(e2e::changes(samples, 1), {kRed, kBlue, kYellow, kWhite});
    }

    std::this_thread::sleep_until(start + kMemoryAt);
    if (!program->running()) throw std::runtime_error(contender.label + " ended early");
    const std::string statusPath = "/proc/" + std::to_string(pid) + "/status";
    result.hwmKiB = StatusField(ReadText(statusPath), "VmHWM");
    const std::string rollup = ReadText("/proc/" + std::to_string(pid) + "/smaps_rollup");
    result.pssKiB = StatusField(rollup, "Pss");
    result.privateKiB = StatusField(rollup, "Private_Clean") + StatusField(rollup, "Private_Dirty");
    result.privateByMapping = PrivateByMapping(ReadText("/proc/" + std::to_string(pid) + "/smaps"));

    const double switches0 = ContextSwitches(pid);
    const double stat0 = StatCpuMs(pid);
    const double sched0 = SchedCpuMs(pid);
    std::this_thread::sleep_until(start + kMemoryAt + idle);
    const double switches1 = ContextSwitches(pid);
    const double stat1 = StatCpuMs(pid);
    const double sched1 = SchedCpuMs(pid);
    if (!program->running()) throw std::runtime_error(contender.label + " ended while idle");
    const double seconds = static_cast<double>(idle.count());
    result.wakeupsPerSecond = (switches1 - switches0) / seconds;
    result.cpuStatMs = stat1 - stat0;
    result.cpuSchedMs = sched1 - sched0;

    if (contender.kind == Kind::Ours) {
        const e2e::Point button =
            window.ToRoot(e2e::Point{kButton1.x + kButton1.width / 2, kButton1.y + kButton1.height / 2});
        const PressWatch press = PressAndWatch(observer, button, window.ToRoot(kCircle), 4000ms);
        const auto& circle = press.circle;
        const auto origin = press.origin;
        const double pressedAfterMs = press.pressedAfterMs, pressedByMs = press.pressedByMs;
        result.pressToLime = press.PressToLime();
        result.flashSteps = Steps(circle, {kLime, kBlue, kYellow, kWhite});
        if (trace) {
            std::fprintf(stderr, "  exec at %.3f; release handled in [%.3f, %.3f]\n", MonotonicMs(start, 0),
                         MonotonicMs(origin, pressedAfterMs), MonotonicMs(origin, pressedByMs));
            for (const e2e::Change& c : circle)
                std::fprintf(stderr, "  circle #%02x%02x%02x in [%.3f, %.3f]\n", c.colour.r, c.colour.g, c.colour.b,
                             MonotonicMs(origin, c.previousMs), MonotonicMs(origin, c.ms));
            std::fprintf(stderr, "%s", program->stderrText().c_str());
        }
    }
    program->kill();
    if (contender.kind == Kind::Ours) {
        // The press gave the button the focus; the memo's caret is measured in a fresh program.
        const ::Window first = window.id;
        if (!observer.waitGone(first, 5000ms)) throw std::runtime_error(contender.label + ": its window stayed after the kill");
        window.Drain();
        program.reset();
        RunFocused(server, observer, contender, idle, result);
    }
    return result;
}

// ---- the table ------------------------------------------------------------------------------

template <typename Pick>
std::vector<double> Column(const std::vector<RunResult>& runs, Pick pick) {
    std::vector<double> values;
    for (const RunResult& r : runs) values.push_back(pick(r));
    return values;
}

int Main(int argc, char** argv) {
    int runs = 10;
    int idleSeconds = 10;
    std::string simpledemo = SIMPLEDEMO_PATH;
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--idle" && i + 1 < argc) idleSeconds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--simpledemo" && i + 1 < argc) simpledemo = argv[++i];
        else if (arg == "--trace") trace = true;
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--idle SECONDS] [--simpledemo PATH] [--trace]\n", argv[0]);
            return 2;
        }
    }
    const std::vector<Contender> contenders{
        {"simpledemo", simpledemo, Kind::Ours},
        {"raw Xlib", PEER_XLIB_PATH, Kind::PaintsRed},
        {"raw XCB", PEER_XCB_PATH, Kind::PaintsRed},
        {"bare FLTK", PEER_FLTK_PATH, Kind::PaintsRed},
        {"xeyes", ResolveInPath("xeyes"), Kind::MapsOnly},
    };

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::map<std::string, std::vector<RunResult>> results;
    for (int round = 1; round <= runs; ++round)
        for (const Contender& c : contenders) {
            std::fprintf(stderr, "round %d/%d: %s\n", round, runs, c.label.c_str());
            results[c.label].push_back(RunOnce(c, std::chrono::seconds(idleSeconds), trace));
        }
    double loadAfter[3] = {0, 0, 0};
    getloadavg(loadAfter, 3);

    const auto& ours = results["simpledemo"];
    const auto& xlib = results["raw Xlib"];
    const auto& fltk = results["bare FLTK"];

    std::printf("simpledemo benchmark: %d rounds (order: simpledemo, raw Xlib, raw XCB, bare FLTK, xeyes), each run on its own "
                "Xvfb 1024x768x24, no window manager\n",
                runs);
    std::printf("then simpledemo once more on the same server, given the keyboard focus from the watching client, no click\n");
    if (simpledemo != SIMPLEDEMO_PATH) std::printf("simpledemo: %s\n", simpledemo.c_str());
    std::printf("machine: %u cores, load average %.1f before, %.1f after\n", std::thread::hardware_concurrency(),
                load[0], loadAfter[0]);

    Header("Start-up, ms from exec");
    for (const Contender& c : contenders)
        Row("window mapped: " + c.label, StatsOf(Column(results[c.label], [](auto& r) { return r.mappedMs; })), 1);
    for (const Contender& c : contenders)
        if (c.kind != Kind::MapsOnly)
            Row("first red pixel: " + c.label,
                StatsOf(Column(results[c.label], [](auto& r) { return r.firstRedMs; })), 1);

    Header("Memory and size");
    for (const Contender& c : contenders)
        Row("VmHWM at 2 s, KiB: " + c.label, StatsOf(Column(results[c.label], [](auto& r) { return r.hwmKiB; })), 0);
    for (const Contender& c : contenders)
        Row("Pss at 2 s, KiB: " + c.label, StatsOf(Column(results[c.label], [](auto& r) { return r.pssKiB; })), 0);
    for (const Contender& c : contenders)
        Row("private at 2 s, KiB: " + c.label,
            StatsOf(Column(results[c.label], [](auto& r) { return r.privateKiB; })), 0,
            "Private_Clean + Private_Dirty");
    std::map<std::string, double> sizes;
    for (const Contender& c : contenders) {
        sizes[c.label] = StrippedBytes(c.path);
        Row("stripped executable, KiB: " + c.label, StatsOf({sizes[c.label] / 1024}), 1,
            Number(sizes[c.label], 0) + " bytes");
    }

    // Where each program's private pages are: the median over the rounds of each mapping's share,
    // the largest first, the rest summed.
    std::printf("\nPrivate pages at 2 s by mapping, KiB (medians over the rounds; smaps, Private_Clean + Private_Dirty)\n");
    for (const Contender& c : contenders) {
        std::map<std::string, std::vector<double>> byName;
        for (const auto& r : results[c.label])
            for (const auto& [name, kib] : r.privateByMapping) byName[name].push_back(kib);
        std::vector<std::pair<double, std::string>> shares;
        for (auto& [name, values] : byName) shares.emplace_back(StatsOf(values).median, name);
        std::sort(shares.rbegin(), shares.rend());
        std::string line = "  " + c.label + ":";
        double rest = 0;
        for (std::size_t i = 0; i < shares.size(); ++i) {
            if (i < 8)
                line += " " + shares[i].second + " " + Number(shares[i].first, 0) + ",";
            else
                rest += shares[i].first;
        }
        line += " the rest " + Number(rest, 0);
        std::printf("%s\n", line.c_str());
    }

    Header("Idle for " + std::to_string(idleSeconds) + " s after the first paint");
    for (const Contender& c : contenders)
        Row("wakeups/s: " + c.label,
            StatsOf(Column(results[c.label], [](auto& r) { return r.wakeupsPerSecond; })), 2);
    for (const Contender& c : contenders)
        Row("CPU ms, stat utime+stime: " + c.label,
            StatsOf(Column(results[c.label], [](auto& r) { return r.cpuStatMs; })), 0);
    for (const Contender& c : contenders)
        Row("CPU ms, schedstat: " + c.label,
            StatsOf(Column(results[c.label], [](auto& r) { return r.cpuSchedMs; })), 3);

    Header("simpledemo with the keyboard focus");
    Row("caret blinking, wakeups/s (1 s to 9 s)", StatsOf(Column(ours, [](auto& r) { return r.blinkWakeupsPerSecond; })), 2,
        "about 2: one repaint a half-period");
    Row("caret at rest, wakeups/s (from 11 s, " + std::to_string(idleSeconds) + " s)",
        StatsOf(Column(ours, [](auto& r) { return r.restWakeupsPerSecond; })), 2);
    {
        const Stats shown = StatsOf(Column(ours, [](auto& r) { return r.caretShown; }));
        std::string notes;
        for (const RunResult& r : ours) notes += (notes.empty() ? "" : "; ") + r.caretNote;
        Row("caret at rest, shown", shown, 0,
            std::string(shown.count > 0 && shown.min == 1 ? "yes" : "no") + " (" + notes + ")");
    }

    std::printf("\nOn screen, simpledemo: overshoot over the nominal interval in ms, midpoint of the bracket\n"
                "[previousMs - other.ms, ms - other.previousMs]; the note gives the bracket's median half-width\n");
    Header("Timing");
    const char* paintNames[] = {"paint red->blue (200)", "paint blue->yellow (200)", "paint yellow->white (200)"};
    const char* flashNames[] = {"flash lime->blue (200)", "flash blue->yellow (200)", "flash yellow->white (200)"};
    // Every single step of every run, for the verdict on the steps as a whole.
    std::vector<double> allSteps;
    auto stepRow = [&](const std::string& name, auto pick) {
        const auto values = Column(ours, [&](auto& r) { return pick(r).ms; });
        const Stats s = StatsOf(values);
        const Stats w = StatsOf(Column(ours, [&](auto& r) { return pick(r).halfWidth; }));
        Row(name, s, 2, "+/- " + Number(w.median, 2));
        return values;
    };
    auto collect = [&](const std::vector<double>& values) { allSteps.insert(allSteps.end(), values.begin(), values.end()); };
    for (std::size_t i = 0; i < 3; ++i)
        collect(stepRow(paintNames[i], [i](const RunResult& r) {
            return i < r.paintSteps.size() ? r.paintSteps[i] : Overshoot{};
        }));
    const auto ticks = stepRow("press -> lime circle (1000)", [](const RunResult& r) { return r.pressToLime; });
    for (std::size_t i = 0; i < 3; ++i)
        collect(stepRow(flashNames[i], [i](const RunResult& r) {
            return i < r.flashSteps.size() ? r.flashSteps[i] : Overshoot{};
        }));

    auto over = [](const std::vector<double>& values, double limit) {
        const auto n = std::count_if(values.begin(), values.end(), [&](double v) { return v > limit; });
        return std::to_string(n) + " of " + std::to_string(values.size()) + " over";
    };
    const auto oursRed = Column(ours, [](auto& r) { return r.firstRedMs; });
    const Stats redVsFltk = StatsOf(Ratios(oursRed, Column(fltk, [](auto& r) { return r.firstRedMs; })));
    const Stats redVsXlib = StatsOf(Ratios(oursRed, Column(xlib, [](auto& r) { return r.firstRedMs; })));
    const Stats memVsFltk = StatsOf(Ratios(Column(ours, [](auto& r) { return r.hwmKiB; }),
                                           Column(fltk, [](auto& r) { return r.hwmKiB; })));
    const Stats idleWakeups = StatsOf(Column(ours, [](auto& r) { return r.wakeupsPerSecond; }));
    const Stats restWakeups = StatsOf(Column(ours, [](auto& r) { return r.restWakeupsPerSecond; }));
    const Stats steps = StatsOf(allSteps);
    const Stats tick = StatsOf(ticks);

    std::printf("\nTargets: verdict on the median of same-round ratios simpledemo/peer, or of simpledemo's figure\n");
    Header("Target");
    Row("first red / bare FLTK       (<= 0.5)", redVsFltk, 3, Verdict(redVsFltk.median <= 0.5));
    Row("first red / raw Xlib        (<= 1.5)", redVsXlib, 2, Verdict(redVsXlib.median <= 1.5));
    Row("VmHWM / bare FLTK           (< 1.0)", memVsFltk, 3, Verdict(memVsFltk.median < 1.0));
    Row("any 200 ms step, ms         (<= +1)", steps, 2, Verdict(steps.median <= 1) + ", " + over(allSteps, 1));
    Row("tick, ms                    (<= +2)", tick, 2, Verdict(tick.median <= 2) + ", " + over(ticks, 2));
    Row("idle wakeups/s              (0)", idleWakeups, 2, Verdict(idleWakeups.max == 0));
    Row("idle wakeups/s, focused, after the caret rests (0)", restWakeups, 2, Verdict(restWakeups.max == 0));
    Row("stripped executable, KiB    (<= 350 KB)", StatsOf({sizes["simpledemo"] / 1024}), 1,
        Verdict(sizes["simpledemo"] <= 350000) + " (350 KB taken as 350000 bytes)");
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::RunTool("simpledemo_bench", bench::Main, argc, argv); }
