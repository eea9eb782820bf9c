// Records simpledemo on a private Xvfb for the pictures of the README: the top-left of the client
// area at 50 frames per second from the moment the first paint begins, a press of "Press Here"
// through XTest once that paint is over (held for 120 ms), and one flash of the circle. Writes the frames that
// differ from the one before as PPM files with their display times (frames.txt: file and delay
// in centiseconds, for ImageMagick), and a timeline of the colours at the shapes' centres as SVG.
//
// Usage: simpledemo_capture FRAME_DIR TIMELINE_SVG [--simpledemo PATH]

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Program.h"
#include "XServer.h"
#include "Sampler.h"
#include "BenchTools.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr e2e::Rect kCrop{0, 0, 500, 260};
constexpr e2e::Point kBackground{300, 60};  // plain form, away from the shapes and controls
constexpr auto kSampleInterval = 2ms;
constexpr auto kFrameInterval = 20ms;
constexpr double kPressAfterPaintMs = 300;
constexpr double kHoldMs = 120;
constexpr double kTailMs = 400;
constexpr double kLastFrameHoldCs = 150;

struct Frame {
    double ms;
    e2e::Image image;
};

struct Recording {
    std::vector<Frame> frames;
    std::vector<e2e::Sample> samples;  // square, ellipse, circle
    double pressAfterMs = NAN;  // the release: the click
    double pressByMs = NAN;
};

Recording Record(const std::string& executable) {
    e2e::XServer server;
    e2e::Observer observer(server);
    MapWatch window(observer.display());
    window.Watch();
    e2e::Program program(server, executable);
    const auto origin = Clock::now();
    e2e::Sampler sampler(observer, origin);
    window.Wait(origin, 10s);
    auto root = [&](e2e::Point p) { return window.ToRoot(p); };
    const std::vector<e2e::Point> points{root(kSquare), root(kEllipse), root(kCircle)};

    Recording recording;
    // The frames come from a second connection and thread, so that copying them does not hold
    // up the samples of the centres.
    std::atomic<bool> stop{false};
    std::vector<Frame> frames;
    std::thread recorder([&] {
        e2e::Observer camera(server);
        const e2e::Rect crop{window.x + kCrop.x, window.y + kCrop.y, kCrop.width, kCrop.height};
        auto next = Clock::now();
        while (!stop) {
            const double frameMs = MsSince(origin);
            e2e::Image image = camera.grabRoot(crop);
            if (frames.empty() || !(image == frames.back().image)) frames.push_back(Frame{frameMs, std::move(image)});
            next += kFrameInterval;
            if (next < Clock::now()) next = Clock::now();
            std::this_thread::sleep_until(next);
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } join{stop, recorder};

    // Nothing of the window showed before it was mapped: a colour no picture has, so that the
    // first real sample counts as a change.
    recording.samples.push_back(e2e::Sample{window.lookedBeforeMs, window.mappedMs, std::vector<e2e::Rgb>(3, {1, 2, 3})});
    auto nextSample = origin;
    double paintEndedMs = NAN;
    double downMs = NAN;
    bool limeShown = false;
    double stopMs = NAN;
    for (;;) {
        const double nowMs = MsSince(origin);
        if (nowMs > 10000) throw std::runtime_error("the paint and the flash did not finish within 10 s");
        if (!std::isnan(stopMs) && nowMs > stopMs) break;
        recording.samples.push_back(sampler.take(points));
        const auto& colours = recording.samples.back().colours;
        if (std::isnan(paintEndedMs) && colours[1] == kWhite) paintEndedMs = nowMs;
        limeShown = limeShown || colours[2] == kLime;
        if (limeShown && colours[2] == kWhite && std::isnan(stopMs)) stopMs = nowMs + kTailMs;

        // The button is held for a while, as a hand would, so that the film shows it pressed;
        // FLTK clicks it on the release, which the server handles within the recorded bracket.
        if (!std::isnan(paintEndedMs) && std::isnan(downMs) && nowMs > paintEndedMs + kPressAfterPaintMs) {
            const e2e::Point button = root({kButton1.x + kButton1.width / 2, kButton1.y + kButton1.height / 2});
            observer.moveTo(button.x, button.y);
            observer.buttonDown();
            downMs = MsSince(origin);
        }
        if (!std::isnan(downMs) && std::isnan(recording.pressAfterMs) && nowMs > downMs + kHoldMs) {
            recording.pressAfterMs = MsSince(origin);
            observer.buttonUp();
            recording.pressByMs = MsSince(origin);
        }
        nextSample += kSampleInterval;
        std::this_thread::sleep_until(nextSample);
    }
    stop = true;
    recorder.join();
    // Frames from before the first paint began show whatever the server left in the window.
    for (Frame& frame : frames)
        if (!recording.frames.empty() || frame.image.at(kBackground.x - kCrop.x, kBackground.y - kCrop.y) == kMedGray)
            recording.frames.push_back(std::move(frame));
    return recording;
}

void WriteFrames(const Recording& recording, const std::string& dir) {
    mkdir(dir.c_str(), 0755);
    std::ofstream list(dir + "/frames.txt");
    const double first = recording.frames.front().ms;
    for (std::size_t i = 0; i < recording.frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04zu.ppm", i);
        recording.frames[i].image.savePpm(dir + "/" + name);
        // Delays follow the frames' real times, rounded on the whole so that errors do not add up.
        const double startCs = std::round((recording.frames[i].ms - first) / 10);
        const double endCs = i + 1 < recording.frames.size()
                                 ? std::round((recording.frames[i + 1].ms - first) / 10)
                                 : startCs + kLastFrameHoldCs;
        list << name << ' ' << std::max(1.0, endCs - startCs) << '\n';
    }
}

std::string Hex(e2e::Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

std::string ColourName(e2e::Rgb c) {
    static const std::map<std::string, std::string> names{
        {Hex(kMedGray), "grey"}, {Hex(kRed), "red"},     {Hex(kLime), "lime"},
        {Hex(kBlue), "blue"},    {Hex(kYellow), "yellow"}, {Hex(kWhite), "white"}};
    const auto it = names.find(Hex(c));
    return it == names.end() ? Hex(c) : it->second;
}

std::string Fixed(double value, int decimals = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// When each colour showed at each centre, on one time axis that starts when the red square
// appeared, with dashed lines where the 200 ms steps and the 1000 ms tick are due.
void WriteTimeline(const Recording& recording, const std::string& path) {
    struct Row {
        const char* label;
        std::size_t index;
    };
    const Row rows[] = {{"square (30,60)", 0}, {"ellipse (70,150)", 1}, {"circle (180,115)", 2}};
    std::vector<std::vector<e2e::Change>> changes;
    for (const Row& row : rows) changes.push_back(e2e::changes(recording.samples, row.index));

    auto midpoint = [](const e2e::Change& c) { return (c.previousMs + c.ms) / 2; };
    const int red = FindChange(changes[0], kRed);
    if (red < 0) throw std::runtime_error("no red square in the recording");
    const double zero = midpoint(changes[0][static_cast<std::size_t>(red)]);
    const double press = (recording.pressAfterMs + recording.pressByMs) / 2 - zero;
    const double end = recording.samples.back().ms - zero;

    const double left = 150, right = 50, scale = 0.32, rowHeight = 34, rowGap = 22, top = 76;
    const double width = left + end * scale + right;
    const double axisY = top + 3 * (rowHeight + rowGap);
    const double height = axisY + 34;
    auto x = [&](double ms) { return left + std::max(0.0, ms) * scale; };

    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Fixed(width, 0) << "\" height=\""
        << Fixed(height, 0) << "\" viewBox=\"0 0 " << Fixed(width, 0) << ' ' << Fixed(height, 0)
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
        << "<text x=\"" << left << "\" y=\"20\" font-size=\"15\">simpledemo on screen: the colour at each shape's "
           "centre against time (ms after the red square showed)</text>\n"
        << "<text x=\"" << left << "\" y=\"38\" fill=\"#555555\">dashed: when each step is due (200 ms apart; "
           "the tick 1000 ms after the click, i.e. the release of \"Press Here\"); numbers: when the colour showed</text>\n";

    for (std::size_t r = 0; r < 3; ++r) {
        const double y = top + static_cast<double>(r) * (rowHeight + rowGap);
        svg << "<text x=\"" << left - 10 << "\" y=\"" << y + rowHeight / 2 + 4 << "\" text-anchor=\"end\">"
            << rows[r].label << "</text>\n";
        const auto& list = changes[r];
        for (std::size_t i = 0; i < list.size(); ++i) {
            const double from = midpoint(list[i]) - zero;
            const double to = i + 1 < list.size() ? midpoint(list[i + 1]) - zero : end;
            if (to <= 0) continue;
            svg << "<rect x=\"" << Fixed(x(from), 2) << "\" y=\"" << y << "\" width=\""
                << Fixed(std::max(0.5, x(to) - x(from)), 2) << "\" height=\"" << rowHeight << "\" fill=\""
                << Hex(list[i].colour) << "\" stroke=\"#333333\" stroke-width=\"0.5\"><title>"
                << ColourName(list[i].colour) << " from " << Fixed(from) << " ms</title></rect>\n";
            const e2e::Rgb c = list[i].colour;
            if (c == kRed || c == kBlue || c == kYellow || c == kWhite || c == kLime) {
                if (from < -1) continue;
                svg << "<text x=\"" << Fixed(x(from) + 3, 1) << "\" y=\"" << y + rowHeight + 13
                    << "\" font-size=\"10\" fill=\"#333333\">" << Fixed(from) << "</text>\n";
            }
        }
    }

    // Due times: the paint's steps from the red square, the tick from the click, the flash's
    // steps from the tick.
    struct Mark {
        double ms;
        std::string label;
        bool isPress = false;
    };
    std::vector<Mark> marks{{0, "0"}, {200, "200"}, {400, "400"}, {600, "600"}, {press, "click " + Fixed(press), true}};
    for (int i = 0; i < 4; ++i) {
        std::string label = i == 0 ? "click" : "";
        label += '+';
        label += std::to_string(1000 + 200 * i);
        marks.push_back({press + 1000 + 200 * i, label});
    }
    for (const Mark& m : marks) {
        const bool isPress = m.isPress;
        svg << "<line x1=\"" << Fixed(x(m.ms), 2) << "\" y1=\"" << top - 6 << "\" x2=\"" << Fixed(x(m.ms), 2)
            << "\" y2=\"" << axisY << "\" stroke=\"" << (isPress ? "#cc0000" : "#000000") << "\" stroke-width=\"1\""
            << (isPress ? "" : " stroke-dasharray=\"4,3\"") << "/>\n"
            << "<text x=\"" << Fixed(x(m.ms), 2) << "\" y=\"" << top - 10 << "\" text-anchor=\"middle\" "
            << "font-size=\"11\"" << (isPress ? " fill=\"#cc0000\"" : "") << ">" << m.label << "</text>\n";
    }
    svg << "<line x1=\"" << left << "\" y1=\"" << axisY << "\" x2=\"" << Fixed(x(end), 2) << "\" y2=\"" << axisY
        << "\" stroke=\"#000000\"/>\n";
    for (int t = 0; t <= end; t += 100) {
        svg << "<line x1=\"" << Fixed(x(t), 2) << "\" y1=\"" << axisY << "\" x2=\"" << Fixed(x(t), 2) << "\" y2=\""
            << axisY + (t % 500 == 0 ? 7 : 4) << "\" stroke=\"#000000\"/>\n";
        if (t % 500 == 0)
            svg << "<text x=\"" << Fixed(x(t), 2) << "\" y=\"" << axisY + 18 << "\" text-anchor=\"middle\" "
                << "font-size=\"10\" fill=\"#555555\">" << t << " ms</text>\n";
    }
    svg << "</svg>\n";
    std::ofstream out(path);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << svg.str();
}

int Main(int argc, char** argv) {
    std::string executable = SIMPLEDEMO_PATH;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--simpledemo" && i + 1 < argc) executable = argv[++i];
        else positional.push_back(arg);
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: %s FRAME_DIR TIMELINE_SVG [--simpledemo PATH]\n", argv[0]);
        return 2;
    }
    const Recording recording = Record(executable);
    if (recording.frames.empty()) throw std::runtime_error("no frames recorded");
    WriteFrames(recording, positional[0]);
    WriteTimeline(recording, positional[1]);
    std::printf("%zu distinct frames over %.0f ms, %zu samples of the centres\n", recording.frames.size(),
                recording.frames.back().ms - recording.frames.front().ms, recording.samples.size());
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::RunTool("simpledemo_capture", bench::Main, argc, argv); }
