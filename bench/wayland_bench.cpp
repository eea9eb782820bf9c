// The first frame on Wayland: simpledemo as a native client of a headless weston, beside a
// minimal GTK 3 window (GDK_BACKEND=wayland), a minimal Qt 5 window (QT_QPA_PLATFORM=wayland) and
// simpledemo itself through XWayland (SIMPLEDEMO_BACKEND=x11). Each run gets its own weston
// (headless, pixman, 1024x768; XWayland only for the XWayland run) and the programs take turns in
// every round, so that ratios are taken within a round.
//
// The time is from the exec to the first surface commit whose buffer holds red, as it reaches
// WaylandTap, a relay between the client and weston: natively the client connects to the relay's
// socket; through XWayland, weston's X server is bench_xwayland_tap, which relays Xwayland's own
// connection. XWayland is started (by a connection of this tool's) and its window manager is up
// before the program is: a desktop's XWayland is normally running already.
//
// Usage: wayland_bench [--runs N] [--simpledemo PATH] [--sway] [--trace]
// --trace prints each run's commits up to the red: ms from the exec, connection, buffer size.
// --sway runs the native contenders on a headless sway instead (1.7, pixman; it offers server-side
// decorations, which weston does not): no XWayland run there.
// On weston simpledemo's frame is libdecor's (its cairo plugin); one more contender, the program
// with an empty plugin folder (libdecor then draws no frame), tells what the frame costs.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "Table.h"
#include "TempDir.h"
#include "WaylandCompositor.h"
#include "WaylandTap.h"
#include "BenchTools.h"

#include <X11/Xatom.h>

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr double kTimeoutMs = 10000;
constexpr auto kLookInterval = 1ms;
// The compositor's own start (weston's shell and keyboard clients, sway's configuration) is
// left to finish before the program starts, so that it does not share the processors with it.
constexpr auto kSettle = 300ms;

enum class Route { Native, XWayland };

struct Contender {
    std::string label;
    std::string path;
    Route route;
    std::map<std::string, std::string> environment;
};

struct RunResult {
    double connectedMs = kNaN;    // the relay accepted the client's connection
    double firstBufferMs = kNaN;  // the first commit with a buffer
    double firstRedMs = kNaN;     // the first commit whose buffer holds red
    int commitsBeforeRed = 0;
};

// weston's X display (":N"), from its log line; it listens on it as it starts.
std::string XDisplayOf(const e2e::WaylandCompositor& weston) {
    const std::string key = "xserver listening on display ";
    const double until = MonotonicNowMs() + kTimeoutMs;
    for (;;) {
        const std::string log = weston.log();
        if (const auto at = log.find(key); at != std::string::npos)
            return log.substr(at + key.size(), log.find_first_of(" \n", at + key.size()) - at - key.size());
        if (MonotonicNowMs() > until) throw std::runtime_error("weston named no X display; its log:\n" + log);
        std::this_thread::sleep_for(5ms);
    }
}

// Connects to weston's X display, which starts Xwayland, and returns once its window manager has
// set _NET_SUPPORTING_WM_CHECK on the root.
Display* WarmXWayland(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) throw std::runtime_error("cannot open XWayland's display " + name);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const double until = MonotonicNowMs() + kTimeoutMs;
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data);
        if (data) XFree(data);
        if (count == 1) return display;
        if (MonotonicNowMs() > until) {
            XCloseDisplay(display);
            throw std::runtime_error("weston's X window manager did not start");
        }
        std::this_thread::sleep_for(5ms);
    }
}

std::vector<TapCommit> ReadTapLog(const std::string& path) {
    std::vector<TapCommit> commits;
    std::istringstream lines(ReadText(path));
    TapCommit c;
    int red = 0;
    while (lines >> c.monotonicMs >> c.connection >> c.width >> c.height >> red) {
        c.red = red != 0;
        commits.push_back(c);
    }
    return commits;
}

void Summarise(const std::vector<TapCommit>& commits, double startMs, RunResult& result) {
    for (const TapCommit& c : commits) {
        if (c.monotonicMs < startMs) continue;
        if (std::isnan(result.firstBufferMs)) result.firstBufferMs = c.monotonicMs - startMs;
        if (c.red) {
            result.firstRedMs = c.monotonicMs - startMs;
            return;
        }
        ++result.commitsBeforeRed;
    }
}

bool AnyRed(const std::vector<TapCommit>& commits, double startMs) {
    for (const TapCommit& c : commits)
        if (c.red && c.monotonicMs >= startMs) return true;
    return false;
}

bool trace = false;

RunResult RunOnce(const Contender& contender, e2e::WaylandCompositor::Kind kind) {
    RunResult result;
    e2e::WaylandCompositor::Options options;
    options.kind = kind;
    if (contender.route == Route::XWayland) options.xwayland = XWAYLAND_TAP_PATH;
    e2e::WaylandCompositor weston(options);

    e2e::Process::Options run;
    run.argv = {contender.path};
    run.unsetEnvironment = e2e::WaylandCompositor::clientEnvironmentRemoved();
    run.setEnvironment = contender.environment;
    run.setEnvironment["XDG_RUNTIME_DIR"] = weston.runtimeDir();

    std::unique_ptr<WaylandTap> tap;
    Display* warm = nullptr;
    std::string tapLog;
    if (contender.route == Route::Native) {
        const std::string socket = "wayland-tap";
        tap = WaylandTap::Listening(weston.runtimeDir() + "/" + socket, weston.runtimeDir() + "/" + weston.socket());
        tap->Start();
        run.setEnvironment["WAYLAND_DISPLAY"] = socket;
    } else {
        const std::string display = XDisplayOf(weston);
        warm = WarmXWayland(display);
        tapLog = weston.runtimeDir() + "/xwayland-tap.log";
        run.setEnvironment["DISPLAY"] = display;
    }

    std::this_thread::sleep_for(kSettle);
    e2e::Process program(run);
    // The constructor returns once exec has replaced the child.
    const double startMs = MonotonicNowMs();
    auto commits = [&] { return tap ? tap->Commits() : ReadTapLog(tapLog); };
    while (!AnyRed(commits(), startMs)) {
        if (MonotonicNowMs() - startMs > kTimeoutMs || !program.running()) {
            if (warm) XCloseDisplay(warm);
            throw std::runtime_error(contender.label + ": no red within 10 s; its error output:\n" + program.stderrText());
        }
        std::this_thread::sleep_for(kLookInterval);
    }
    Summarise(commits(), startMs, result);
    if (trace) {
        std::printf("%s:", contender.label.c_str());
        for (const TapCommit& c : commits())
            if (c.monotonicMs >= startMs)
                std::printf(" %.1f ms #%d %dx%d%s", c.monotonicMs - startMs, c.connection, c.width, c.height, c.red ? " red" : "");
        std::printf("\n");
    }
    if (tap) {
        const auto connected = tap->ConnectedMs();
        if (!connected.empty()) result.connectedMs = connected.front() - startMs;
    }
    program.stop(500ms);
    if (warm) XCloseDisplay(warm);
    return result;
}

int Main(int argc, char** argv) {
    int runs = 10;
    std::string simpledemo = SIMPLEDEMO_PATH;
    auto kind = e2e::WaylandCompositor::Kind::Weston;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (arg == "--simpledemo" && i + 1 < argc)
            simpledemo = argv[++i];
        else if (arg == "--sway")
            kind = e2e::WaylandCompositor::Kind::Sway;
        else if (arg == "--trace")
            trace = true;
        else
            throw std::runtime_error("usage: wayland_bench [--runs N] [--simpledemo PATH] [--sway] [--trace]");
    }
    if (runs < 1) throw std::runtime_error("--runs must be at least 1");

    const bool weston = kind == e2e::WaylandCompositor::Kind::Weston;
    std::vector<Contender> contenders{
        {"simpledemo", simpledemo, Route::Native, {{"SIMPLEDEMO_BACKEND", "wayland"}}},
        {"GTK 3", PEER_GTK_WINDOW_PATH, Route::Native, {{"GDK_BACKEND", "wayland"}}},
        {"Qt 5", PEER_QT_WINDOW_PATH, Route::Native, {{"QT_QPA_PLATFORM", "wayland"}}},
    };
    const std::string noPlugins = e2e::makeTempDir("wayland-bench-no-plugins-");
    if (weston) {
        contenders.push_back({"simpledemo, XWayland", simpledemo, Route::XWayland, {{"SIMPLEDEMO_BACKEND", "x11"}}});
        contenders.push_back({"simpledemo, no frame", simpledemo, Route::Native,
                              {{"SIMPLEDEMO_BACKEND", "wayland"}, {"LIBDECOR_PLUGIN_DIR", noPlugins}}});
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    const auto began = std::chrono::steady_clock::now();
    std::map<std::string, std::vector<RunResult>> results;
    for (int round = 0; round < runs; ++round)
        for (const Contender& c : contenders) results[c.label].push_back(RunOnce(c, kind));
    std::filesystem::remove(noPlugins);
    double loadAfter[3] = {0, 0, 0};
    getloadavg(loadAfter, 3);

    std::printf("Wayland first frame: %d rounds (order:", runs);
    for (const Contender& c : contenders) std::printf(" %s%s", c.label.c_str(), &c == &contenders.back() ? ")" : ",");
    std::printf(", each run on its own %s (headless, pixman, 1024x768)%s;\n"
                "times from the exec to a surface commit as it reaches the relay; %.0f s in all\n",
                weston ? "weston 10" : "sway 1.7", weston ? ", XWayland only for the XWayland run" : "",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    if (simpledemo != SIMPLEDEMO_PATH) std::printf("simpledemo: %s\n", simpledemo.c_str());
    std::printf("machine: %u cores, load average %.1f before, %.1f after\n", std::thread::hardware_concurrency(), load[0],
                loadAfter[0]);

    auto column = [&](const std::string& label, auto pick) {
        std::vector<double> values;
        for (const RunResult& r : results[label]) values.push_back(pick(r));
        return values;
    };
    Header("First frame, ms from exec");
    for (const Contender& c : contenders)
        if (c.route == Route::Native)
            Row("connected: " + c.label, StatsOf(column(c.label, [](auto& r) { return r.connectedMs; })), 1);
    for (const Contender& c : contenders)
        Row("first buffer committed: " + c.label, StatsOf(column(c.label, [](auto& r) { return r.firstBufferMs; })), 1);
    for (const Contender& c : contenders)
        Row("first red committed: " + c.label, StatsOf(column(c.label, [](auto& r) { return r.firstRedMs; })), 1);
    for (const Contender& c : contenders)
        Row("commits before the red: " + c.label,
            StatsOf(column(c.label, [](auto& r) { return static_cast<double>(r.commitsBeforeRed); })), 0);

    const auto ours = column("simpledemo", [](auto& r) { return r.firstRedMs; });
    auto versus = [&](const std::string& peer) {
        return StatsOf(Ratios(column(peer, [](auto& r) { return r.firstRedMs; }), ours));
    };
    std::printf("\nTargets: verdict on the median of same-round ratios peer/simpledemo (how many times faster)\n");
    Header("Target");
    const Stats gtk = versus("GTK 3"), qt = versus("Qt 5");
    Row("first red, GTK 3 / simpledemo (>= 3)", gtk, 2, Verdict(gtk.median >= 3));
    Row("first red, Qt 5 / simpledemo (>= 3)", qt, 2, Verdict(qt.median >= 3));
    if (weston) {
        const Stats x = versus("simpledemo, XWayland");
        Row("first red, XWayland / native (> 1)", x, 2, Verdict(x.median > 1));
        const auto bare = column("simpledemo, no frame", [](auto& r) { return r.firstRedMs; });
        const Stats frameless = StatsOf(Ratios(column("Qt 5", [](auto& r) { return r.firstRedMs; }), bare));
        Row("for reference: Qt 5 / simpledemo, no frame", frameless, 2);
    }
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::RunTool("wayland_bench", bench::Main, argc, argv); }
