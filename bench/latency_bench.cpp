// Key-to-pixel latency of simpledemo's memo against a minimal GTK 3 text view and a Qt 5
// plain-text edit placed where the memo is: for each text the memo is given (none, a megabyte of
// lines, a megabyte paragraph without a space, the same in Hebrew), the text is pasted from the
// CLIPBOARD with Ctrl+V into the emptied view (the time from the key to the first change of the text area, and to the
// area's coming to rest), the caret goes to the start (Ctrl+Home), and letters are typed through
// XTest one at a time: from each key to the first look at the text area that shows its glyph
// (more pixels changed than a caret's blink or move changes), as the area then rests but for
// its caret.
//
// Usage: latency_bench [--keys N] [--simpledemo PATH] [--only simpledemo|gtk|qt] [--save DIR]
// --save keeps the text area after the keys of each run as a PPM file, to see what was typed.

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "Clipboard.h"
#include "Observer.h"
#include "Program.h"
#include "Table.h"
#include "XServer.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

// The memo's place in the client area; the peers put their text views there too.
constexpr e2e::Rect kMemo{192, 208, 297, 33};
// A glyph of "m" changes more pixels than the caret's blink or its move does (a column of the
// line's height each).
constexpr std::size_t kGlyphPixels = 40;
constexpr auto kKeyTimeout = 5s;
constexpr auto kPasteTimeout = 120s;
// A contender that takes longer than this over its keys of one text is stopped there.
constexpr double kKeysBudgetMs = 60000;

struct Contender {
    std::string label;
    std::string path;
};

struct Case {
    std::string label;
    std::string text;
};

std::vector<Case> Cases() {
    std::string lines;
    for (int i = 0; lines.size() < (std::size_t{1} << 20); ++i)
        lines += "Line " + std::to_string(i) + " of a megabyte of ordinary text, words and spaces.\n";
    std::string word(std::size_t{1} << 20, 'x');
    std::string hebrew;
    while (hebrew.size() < (std::size_t{1} << 20)) hebrew += "\u05E9\u05DC\u05D5\u05DD";
    return {{"empty", ""}, {"1 MB of lines", lines}, {"1 MB paragraph, no space", word}, {"1 MB Hebrew paragraph, no space", hebrew}};
}

std::size_t Differing(const e2e::Image& a, const e2e::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return a.pixels().size();
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.pixels().size(); ++i) n += !(a.pixels()[i] == b.pixels()[i]);
    return n;
}

// Looks at the area until it differs from `before` in at least `pixels` pixels: the ms from the
// origin to the request of that look (the server drew it no later), nullopt at the timeout.
std::optional<double> WaitForChange(e2e::Observer& observer, e2e::Rect area, const e2e::Image& before, std::size_t pixels,
                                    Clock::time_point origin, std::chrono::milliseconds timeout, e2e::Image* seen = nullptr) {
    while (MsSince(origin) < static_cast<double>(timeout.count())) {
        const double askedMs = MsSince(origin);
        e2e::Image now = observer.grabRoot(area);
        if (Differing(now, before) >= pixels) {
            if (seen != nullptr) *seen = std::move(now);
            return askedMs;
        }
        std::this_thread::sleep_for(200us);
    }
    return std::nullopt;
}

// Waits until the area has shown the same pixels for `quiet`; the ms from the origin to the
// first look of that stretch.
double WaitForRest(e2e::Observer& observer, e2e::Rect area, Clock::time_point origin, std::chrono::milliseconds quiet,
                   std::chrono::milliseconds timeout) {
    e2e::Image last = observer.grabRoot(area);
    double since = MsSince(origin);
    while (MsSince(origin) < static_cast<double>(timeout.count())) {
        std::this_thread::sleep_for(5ms);
        e2e::Image now = observer.grabRoot(area);
        // The caret's blink is no change of the text.
        if (Differing(now, last) >= kGlyphPixels) {
            last = std::move(now);
            since = MsSince(origin);
        } else if (MsSince(origin) - since >= static_cast<double>(quiet.count())) {
            return since;
        }
    }
    return kNaN;
}

// After a key: the looks from the first that differs from `before` until the area has rested
// 60 ms; the key showed at the first look that already had the picture it rested on, but for a
// caret's change, so that a paint caught half-way (its background cleared, its glyphs not yet
// drawn) does not count, and a caret drawn a frame later does not delay it.
std::optional<double> KeyShown(e2e::Observer& observer, e2e::Rect area, const e2e::Image& before, Clock::time_point origin) {
    e2e::Image seen;
    const auto first = WaitForChange(observer, area, before, kGlyphPixels, origin, kKeyTimeout, &seen);
    if (!first) return std::nullopt;
    std::vector<std::pair<double, e2e::Image>> looks;
    looks.emplace_back(*first, std::move(seen));
    double quietSince = MsSince(origin);
    while (MsSince(origin) - quietSince < 60 && MsSince(origin) < static_cast<double>(kKeyTimeout.count())) {
        const double askedMs = MsSince(origin);
        e2e::Image now = observer.grabRoot(area);
        if (!(now == looks.back().second)) {
            quietSince = askedMs;
            looks.emplace_back(askedMs, std::move(now));
        }
        std::this_thread::sleep_for(200us);
    }
    for (const auto& [ms, image] : looks)
        if (Differing(image, looks.back().second) < kGlyphPixels) return ms;
    return looks.back().first;
}

struct CaseResult {
    double pasteShownMs = kNaN;
    double pasteRestMs = kNaN;
    std::vector<double> keysMs;
};

CaseResult RunCase(const Contender& contender, const Case& textCase, int keys, const std::string& save) {
    e2e::XServer server;
    e2e::Observer observer(server);
    MapWatch window(observer.display());
    window.Watch();
    e2e::Program program(server, contender.path);
    window.Wait(Clock::now(), 10s);
    const e2e::Rect area{window.x + kMemo.x, window.y + kMemo.y, kMemo.width, kMemo.height};
    // Started, its text drawn, its view focused.
    std::this_thread::sleep_for(1500ms);
    observer.focus(window.id);
    observer.click(window.id, kMemo.x + kMemo.width / 2, kMemo.y + kMemo.height / 2);
    WaitForRest(observer, area, Clock::now(), 300ms, 5s);

    // Whatever text the view starts with goes first: every case starts from an empty text.
    observer.keyTap(XK_a, e2e::kControl);
    observer.keyTap(XK_BackSpace);
    WaitForRest(observer, area, Clock::now(), 300ms, 5s);

    CaseResult result;
    if (!textCase.text.empty()) {
        e2e::ClipboardOwner owner(server, textCase.text, e2e::ClipboardOwner::Delivery::InIncrements, 256 * 1024);
        const e2e::Image before = observer.grabRoot(area);
        const auto origin = Clock::now();
        observer.keyTap(XK_v, e2e::kControl);
        if (const auto shown = WaitForChange(observer, area, before, kGlyphPixels, origin, kPasteTimeout)) {
            result.pasteShownMs = *shown;
            result.pasteRestMs = WaitForRest(observer, area, origin, 500ms, kPasteTimeout);
        }
        if (std::isnan(result.pasteRestMs)) return result;
        observer.keyTap(XK_Home, e2e::kControl);
        WaitForRest(observer, area, Clock::now(), 300ms, kPasteTimeout);
    }
    const auto started = Clock::now();
    for (int k = 0; k < keys && MsSince(started) < kKeysBudgetMs; ++k) {
        const e2e::Image before = observer.grabRoot(area);
        const auto origin = Clock::now();
        observer.keyTap(XK_m);
        const auto shown = KeyShown(observer, area, before, origin);
        if (!shown) break;
        result.keysMs.push_back(*shown);
    }
    if (!save.empty()) {
        std::string name = contender.label + " " + textCase.label;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '-');
        observer.grabRoot({window.x, window.y, 640, 480}).savePpm(save + "/" + name + ".ppm");
    }
    return result;
}

double Percentile(std::vector<double> values, double p) {
    std::erase_if(values, [](double v) { return std::isnan(v); });
    if (values.empty()) return kNaN;
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(rank));
    const std::size_t high = std::min(values.size() - 1, low + 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

int Main(int argc, char** argv) {
    int keys = 50;
    std::string only, save;
    std::vector<Contender> contenders{{"simpledemo", SIMPLEDEMO_PATH}, {"GTK 3 text view", PEER_GTK_PATH},
                                      {"Qt 5 plain-text edit", PEER_QT_PATH}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keys" && i + 1 < argc) {
            keys = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--simpledemo" && i + 1 < argc) {
            contenders[0].path = argv[++i];
        } else if (arg == "--save" && i + 1 < argc) {
            save = argv[++i];
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: latency_bench [--keys N] [--simpledemo PATH] [--only simpledemo|gtk|qt] [--save DIR]\n");
            return 2;
        }
    }
    if (!only.empty())
        std::erase_if(contenders, [&](const Contender& c) {
            return !(only == "simpledemo" ? c.label == "simpledemo" : only == "gtk" ? c.label.starts_with("GTK") : c.label.starts_with("Qt"));
        });
    std::printf("Key to pixel: %d keys a text, each contender on its own Xvfb 1024x768x24, its text area at 192,208 297x33\n", keys);
    std::printf("(a key's figure: from the XTest key to the first look at the area showing its glyph; looks every 0.2 ms)\n\n");
    std::printf("%-34s %-22s %8s %8s %8s %6s %12s %12s\n", "text", "contender", "median", "p95", "max", "keys", "paste shown", "paste rest");
    struct TextVerdict {
        std::string text;
        double ours = kNaN;
        std::vector<double> peers;
    };
    std::vector<TextVerdict> verdicts;
    for (const Case& c : Cases()) {
        TextVerdict v{c.label, kNaN, {}};
        for (const Contender& contender : contenders) {
            const CaseResult r = RunCase(contender, c, keys, save);
            const double p95 = Percentile(r.keysMs, 0.95);
            std::printf("%-34s %-22s %8.2f %8.2f %8.2f %6zu %12.0f %12.0f\n", c.label.c_str(), contender.label.c_str(),
                        Percentile(r.keysMs, 0.5), p95, Percentile(r.keysMs, 1.0), r.keysMs.size(), r.pasteShownMs,
                        r.pasteRestMs);
            std::fflush(stdout);
            // Fewer keys than asked: the contender ran out of time, which counts as slower than any figure.
            const double figure = static_cast<int>(r.keysMs.size()) < keys ? INFINITY : p95;
            if (contender.label == "simpledemo")
                v.ours = figure;
            else
                v.peers.push_back(figure);
        }
        verdicts.push_back(v);
    }
    std::printf("\nTarget: p95 at most 16 ms, and below both peers' p95\n");
    for (const TextVerdict& v : verdicts) {
        const bool fast = v.ours <= 16;
        const bool ahead = std::all_of(v.peers.begin(), v.peers.end(), [&](double p) { return v.ours < p; });
        std::printf("  %-34s p95 %8.2f ms  %s%s\n", v.text.c_str(), v.ours, Verdict(fast && ahead).c_str(),
                    fast ? (ahead ? "" : " (a peer is faster)") : " (over 16 ms)");
    }
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::RunTool("latency_bench", bench::Main, argc, argv); }
