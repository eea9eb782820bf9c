// Start-up over a slow link: simpledemo and its peers run on a private Xvfb through SlowLink, a
// proxy that holds every chunk for half the round-trip time in each direction, while the observer
// (and openbox, when there is one) talk to the server directly. For each run: the round trips the
// program waited for and the requests it sent before the first red pixel, the time from the exec
// to that pixel, and for simpledemo at the longest round trip, a press of "Press Here" to the lime
// circle. The programs take turns within each round, with no window manager and under openbox,
// at every round-trip time.
//
// Usage: slowlink_bench [--rounds N] [--rtt MS,MS,...] [--simpledemo PATH] [--waits-of all]
// Prints simpledemo's waits one by one (at the longest round trip, first round); --waits-of all
// prints every program's.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Program.h"
#include "WindowManager.h"
#include "XErrorTrap.h"
#include "XServer.h"
#include "Press.h"
#include "BenchTools.h"
#include "Sampler.h"
#include "SlowLink.h"
#include "Table.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 30s;

struct Contender {
    std::string label;
    std::string path;
    std::vector<std::string> args;
    bool ours = false;
};

struct Setting {
    bool openbox = false;
    int rttMs = 0;
    std::string Name() const { return std::string(openbox ? "openbox" : "no WM") + ", RTT " + std::to_string(rttMs); }
};

struct RunResult {
    double firstRedMs = kNaN;
    double waits = kNaN;
    double requests = kNaN;
    Overshoot pressToLime;
    std::vector<Wait> waitList;  // those before the first red
    Clock::time_point start;
    int connections = 0;
    bool parseFailed = false;
};

// The program's window: with no window manager, what was mapped on the root; with one, the window
// it manages and shows (the list can still hold the window openbox was tested with), 0 until then.
::Window ClientOf(e2e::Observer& observer, ::Window top, bool managed) {
    if (!managed) return top;
    for (const std::uint32_t client : observer.cardinals(observer.root(), "_NET_CLIENT_LIST"))
        if (observer.isViewable(client)) return client;
    return 0;
}

e2e::Point RootOf(Display* display, ::Window window, e2e::Point p) {
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), p.x, p.y, &x, &y, &child);
    return e2e::Point{x, y};
}

RunResult RunOnce(const Contender& contender, const Setting& setting, bool press) {
    RunResult result;
    e2e::XServer server;
    std::unique_ptr<e2e::WindowManager> wm;
    if (setting.openbox) wm = std::make_unique<e2e::WindowManager>(server);
    SlowLink link(server.display(), std::chrono::milliseconds(setting.rttMs));
    e2e::Observer observer(server);
    Display* display = observer.display();
    // Windows the search passes may be gone by the time it asks about them.
    e2e::XErrorTrap trap(display);
    MapWatch window(display);
    window.Watch();

    e2e::Program program(server, contender.path, contender.args, {{"DISPLAY", link.display()}});
    const auto start = Clock::now();
    result.start = start;
    const auto deadline = start + kStartTimeout;
    window.Wait(start, std::chrono::duration_cast<std::chrono::milliseconds>(kStartTimeout));

    // Before the window was mapped nothing of it showed: a sample of a colour no picture has.
    std::vector<e2e::Sample> samples{e2e::Sample{window.lookedBeforeMs, window.mappedMs, {{1, 2, 3}, {1, 2, 3}}}};
    ::Window client = 0;
    auto next = Clock::now();
    for (;;) {
        if (Clock::now() > deadline)
            throw std::runtime_error(
                contender.label + ": no red within 30 s (window " + std::to_string(client) + ", last colour " +
                std::to_string(samples.back().colours[0].r) + "," + std::to_string(samples.back().colours[0].g) + "," +
                std::to_string(samples.back().colours[0].b) + "); its output:\n" + program.stderrText());
        window.Drain();
        if (client == 0) client = ClientOf(observer, window.id, setting.openbox);
        if (client != 0) {
            // The window may still move while it is framed and placed: its origin is asked each time.
            samples.push_back(e2e::Sampler(observer, start).take({RootOf(display, client, kSquare), RootOf(display, client, kEllipse)}));
            const auto& colours = samples.back().colours;
            if (colours[0] == kRed && (!press || colours[1] == kWhite)) break;
        }
        next += kSampleInterval;
        std::this_thread::sleep_until(next);
    }
    const auto square = e2e::changes(samples, 0);
    const int red = FindChange(square, kRed);
    if (red < 0) throw std::runtime_error(contender.label + ": the red never showed as a change");
    const e2e::Change& c = square[static_cast<std::size_t>(red)];
    result.firstRedMs = (c.previousMs + c.ms) / 2;
    // Whatever drew the red had reached the server by the time an image showed it.
    const auto redShown =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(c.ms));

    if (press) {
        const e2e::Point button =
            RootOf(display, client, {kButton1.x + kButton1.width / 2, kButton1.y + kButton1.height / 2});
        result.pressToLime =
            PressAndWatch(observer, button, RootOf(display, client, kCircle), 4000ms).PressToLime();
    }

    const std::vector<ConnectionLog> logs = link.Logs();
    int waits = 0, requests = 0;
    for (const ConnectionLog& log : logs) {
        for (const Wait& w : FindWaits(log))
            if (w.resumedForwardedAt != LinkClock::time_point{} && w.resumedForwardedAt <= redShown) {
                result.waitList.push_back(w);
                ++waits;
            }
        requests += RequestsForwardedBy(log, redShown);
        result.parseFailed = result.parseFailed || log.parseFailed;
    }
    result.waits = waits;
    result.requests = requests;
    result.connections = static_cast<int>(logs.size());
    program.kill();
    return result;
}

// The count checked on a client whose waits are known, through a link of 10 ms; throws when the
// proxy counts or names them otherwise.
void CheckCounting() {
    e2e::XServer server;
    if (const std::string wrong = CheckCountOnKnownClient(server.display(), std::chrono::milliseconds(10));
        !wrong.empty())
        throw std::runtime_error("self-check: " + wrong);
}

void PrintWaits(const std::string& title, const RunResult& run) {
    std::printf(
        "\n%s: %zu waits before the first red at %.1f ms (ms from the exec to the end of each pause; the\n"
        "client's last request before it <- what reached the client during it)\n",
        title.c_str(), run.waitList.size(), run.firstRedMs);
    int n = 0;
    for (const Wait& w : run.waitList)
        std::printf("  %2d %8.1f %7.1f  %s <- %s\n", ++n, MsBetween(run.start, w.to), MsBetween(w.from, w.to),
                    w.lastRequest.c_str(), w.heard.c_str());
}

std::vector<int> ParseList(const std::string& text) {
    std::vector<int> values;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) values.push_back(std::atoi(item.c_str()));
    return values;
}

std::string Median(const std::vector<RunResult>& runs, double RunResult::*field, int decimals) {
    std::vector<double> values;
    for (const RunResult& r : runs) values.push_back(r.*field);
    return Number(StatsOf(values).median, decimals);
}

int Main(int argc, char** argv) {
    int rounds = 5;
    std::vector<int> rtts{0, 10, 50};
    std::string simpledemo = SIMPLEDEMO_PATH;
    bool allWaits = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rtt" && i + 1 < argc)
            rtts = ParseList(argv[++i]);
        else if (arg == "--simpledemo" && i + 1 < argc)
            simpledemo = argv[++i];
        else if (arg == "--waits-of" && i + 1 < argc && std::string(argv[i + 1]) == "all")
            allWaits = (++i, true);
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--rtt MS,MS,...] [--simpledemo PATH] [--waits-of all]\n",
                         argv[0]);
            return 2;
        }
    }
    if (rtts.empty()) return 2;
    const int slowest = *std::max_element(rtts.begin(), rtts.end());
    const std::vector<Contender> contenders{
        {"simpledemo", simpledemo, {}, true},
        {"raw Xlib", PEER_XLIB_PATH, {}, false},
        {"raw XCB", PEER_XCB_PATH, {}, false},
        {"bare FLTK", PEER_FLTK_PATH, {}, false},
        // Its eyes' centres in red; (30,60) of a 200x200 window lies inside the left one, above the
        // pupil, which looks at the pointer in the middle of the screen.
        {"xeyes", "xeyes", {"-geometry", "200x200+0+0", "-center", "red"}, false},
    };
    std::vector<Setting> settings;
    for (const bool openbox : {false, true})
        for (const int rtt : rtts) settings.push_back(Setting{openbox, rtt});

    CheckCounting();
    const auto began = Clock::now();
    std::map<std::string, std::map<std::string, std::vector<RunResult>>> results;  // [setting][label]
    for (int round = 1; round <= rounds; ++round)
        for (const Setting& s : settings)
            for (const Contender& c : contenders) {
                std::fprintf(stderr, "round %d/%d, %s ms: %s\n", round, rounds, s.Name().c_str(), c.label.c_str());
                results[s.Name()][c.label].push_back(RunOnce(c, s, c.ours && s.rttMs == slowest));
            }

    std::printf("Slow link: %d rounds (order: settings no WM then openbox, RTT", rounds);
    for (const int rtt : rtts) std::printf(" %d", rtt);
    std::printf(
        " ms; in each, simpledemo, raw Xlib, raw XCB, bare FLTK, xeyes), each run on its own Xvfb 1024x768x24,\n"
        "the program through a proxy holding every chunk RTT/2 each way; %.0f s in all\n",
        MsSince(began) / 1000);
    if (simpledemo != SIMPLEDEMO_PATH) std::printf("simpledemo: %s\n", simpledemo.c_str());
    for (const auto& [setting, byLabel] : results)
        for (const auto& [label, runs] : byLabel)
            for (const RunResult& r : runs)
                if (r.parseFailed || r.connections != 1)
                    std::printf("note: %s, %s: %d connections%s\n", setting.c_str(), label.c_str(), r.connections,
                                r.parseFailed ? ", a stream the proxy could not follow" : "");

    // The table: medians; waits and requests at the longest round trip, where a pause is surely one.
    const Setting plain{false, slowest}, managed{true, slowest};
    std::printf(
        "\nBefore the first red pixel at (30,60), medians; waits and requests at RTT %d ms. A wait: the\n"
        "client sent nothing from its last bytes until the server's answer to them had reached it\n",
        slowest);
    std::printf("  %-12s %16s %18s  first red, ms from exec, no WM / openbox\n", "", "waits", "requests");
    std::printf("  %-12s %16s %18s", "program", "no WM / openbox", "no WM / openbox");
    for (const int rtt : rtts) std::printf("  %15s", ("RTT " + std::to_string(rtt)).c_str());
    std::printf("\n");
    for (const Contender& c : contenders) {
        const auto& a = results[plain.Name()][c.label];
        const auto& b = results[managed.Name()][c.label];
        std::printf("  %-12s %16s %18s", c.label.c_str(),
                    (Median(a, &RunResult::waits, 0) + " / " + Median(b, &RunResult::waits, 0)).c_str(),
                    (Median(a, &RunResult::requests, 0) + " / " + Median(b, &RunResult::requests, 0)).c_str());
        for (const int rtt : rtts)
            std::printf("  %15s",
                        (Median(results[Setting{false, rtt}.Name()][c.label], &RunResult::firstRedMs, 0) + " / " +
                         Median(results[Setting{true, rtt}.Name()][c.label], &RunResult::firstRedMs, 0))
                            .c_str());
        std::printf("\n");
    }

    auto column = [&](const Setting& s, const std::string& label, auto pick) {
        std::vector<double> values;
        for (const RunResult& r : results[s.Name()][label]) values.push_back(pick(r));
        return values;
    };
    auto waits = [](const RunResult& r) { return r.waits; };
    auto red = [](const RunResult& r) { return r.firstRedMs; };
    auto lime = [](const RunResult& r) { return r.pressToLime.ms; };
    Header("Slow link, simpledemo");
    for (const Setting& s : {plain, managed}) {
        Row("waits before first red, " + s.Name(), StatsOf(column(s, "simpledemo", waits)), 0);
        Row("requests before first red, " + s.Name(),
            StatsOf(column(s, "simpledemo", [](const RunResult& r) { return r.requests; })), 0);
    }
    for (const Setting& s : settings) Row("first red, ms, " + s.Name(), StatsOf(column(s, "simpledemo", red)), 1);
    for (const Setting& s : {plain, managed})
        Row("press -> lime over 1000 ms, " + s.Name(), StatsOf(column(s, "simpledemo", lime)), 1);

    const Stats waitsPlain = StatsOf(column(plain, "simpledemo", waits));
    const Stats waitsManaged = StatsOf(column(managed, "simpledemo", waits));
    const Stats redVsXlib = StatsOf(Ratios(column(managed, "simpledemo", red), column(managed, "raw Xlib", red)));
    const Stats limePlain = StatsOf(column(plain, "simpledemo", lime));
    const Stats limeManaged = StatsOf(column(managed, "simpledemo", lime));
    // One round trip is the floor: the press goes to the program and the lime comes back. The 2 ms
    // on top are the tick's own allowance on a fast link.
    const double limeLimit = slowest + 2.0;
    const std::string rtt = "RTT " + std::to_string(slowest);
    std::printf("\nTargets: verdict on the median; the ratio is of same-round runs simpledemo/raw Xlib\n");
    Header("Target");
    Row("waits, no WM               (<= 16)", waitsPlain, 0, Verdict(waitsPlain.median <= 16));
    Row("waits, openbox             (<= 20)", waitsManaged, 0, Verdict(waitsManaged.median <= 20));
    Row("first red / raw Xlib, openbox, " + rtt + " (<= 2)", redVsXlib, 2, Verdict(redVsXlib.median <= 2));
    Row("press -> lime, ms over 1000, no WM (<= " + Number(limeLimit, 0) + ")", limePlain, 1,
        Verdict(limePlain.median <= limeLimit) + ", 1 RTT + 2 ms");
    Row("press -> lime, ms over 1000, openbox (<= " + Number(limeLimit, 0) + ")", limeManaged, 1,
        Verdict(limeManaged.median <= limeLimit) + ", 1 RTT + 2 ms");

    for (const Contender& c : contenders)
        if (c.ours || allWaits)
            for (const Setting& s : {plain, managed})
                PrintWaits(c.label + ", " + s.Name() + " ms, round 1", results[s.Name()][c.label].front());
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::RunTool("slowlink_bench", bench::Main, argc, argv); }
