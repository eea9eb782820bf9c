// The Wayland tooling on a client whose behaviour is known (tests/fixtures/wayland_probe): what
// the observer sees of it on weston and sway, and what its input does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "WaylandCompositor.h"
#include "WaylandObserver.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr Rgb kProbeGrey{160, 160, 164};
constexpr Rgb kProbeRed{255, 0, 0};
constexpr Rgb kProbeBlue{0, 0, 255};
constexpr Rgb kProbeYellow{255, 255, 0};
constexpr Rgb kProbeWhite{255, 255, 255};
constexpr Point kProbeBox{100, 100};
// Slack for a shared machine; the lower bounds are exact.
constexpr double kProbeSlackMs = 300;

TEST(WaylandSupport, FindsTheClientCornerByItsBackground) {
  struct Case {
    const char* what;
    Rect grey;   // drawn on a dark output
    Rect other;  // another colour drawn over it
    std::optional<Point> corner;
  };
  const Case cases[] = {
      {"a window at the corner", {0, 0, 40, 30}, {}, Point{0, 0}},
      {"a window below a title bar", {5, 25, 30, 20}, {}, Point{5, 25}},
      {"a lone grey pixel above the window is no corner", {10, 10, 20, 20}, {3, 2, 0, 0}, Point{10, 10}},
      {"no grey at all", {}, {}, std::nullopt},
      {"a one-pixel grey line is no corner", {2, 2, 1, 30}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    Image output(64, 48);
    for (int y = 0; y < output.height(); ++y)
      for (int x = 0; x < output.width(); ++x) output.set(x, y, Rgb{0, 0x22, 0x44});
    for (int y = c.grey.y; y < c.grey.bottom(); ++y)
      for (int x = c.grey.x; x < c.grey.right(); ++x) output.set(x, y, kProbeGrey);
    if (c.other.x || c.other.y) output.set(c.other.x, c.other.y, kProbeGrey);
    EXPECT_EQ(findClientCorner(output, kProbeGrey), c.corner) << c.what;
  }
}

TEST(WaylandSupport, ReadsBinaryPpm) {
  const std::string ppm = std::string("P6\n2 1\n255\n") + std::string("\xff\x00\x10\x01\x02\x03", 6);
  const Image image = Image::parsePpm(ppm);
  ASSERT_EQ(image.width(), 2);
  ASSERT_EQ(image.height(), 1);
  EXPECT_EQ(image.at(0, 0), (Rgb{0xff, 0x00, 0x10}));
  EXPECT_EQ(image.at(1, 0), (Rgb{1, 2, 3}));
  EXPECT_THROW(Image::parsePpm("P6\n2 1\n255\n\x01"), std::runtime_error);
  EXPECT_THROW(Image::parsePpm("P3\n1 1\n255\n1 2 3\n"), std::runtime_error);
}

std::string describe(const std::vector<ClientLook>& looks, std::size_t point) {
  std::ostringstream text;
  if (!looks.empty())
    text << looks.size() << " looks from " << looks.front().ms << " ms, client at " << looks.front().client << " then "
         << looks.back().client << "; first " << looks.front().colours[point];
  for (const Change& c : changes(samplesOf(looks), point)) text << "\n  " << c.previousMs << ".." << c.ms << " ms: " << c.colour;
  return text.str();
}

// The probe under one compositor, watched from its start.
class WaylandProbeRun : public testing::TestWithParam<WaylandCompositor::Kind> {
 protected:
  void SetUp() override {
    compositor_ = std::make_unique<WaylandCompositor>(WaylandCompositor::Options{.kind = GetParam()});
    observer_ = std::make_unique<WaylandObserver>(*compositor_);
  }
  void TearDown() override {
    probe_.reset();
    observer_.reset();
    compositor_.reset();
  }

  void startProbe(const std::vector<std::string>& args = {}) {
    Process::Options options;
    options.argv = {WAYLAND_PROBE_PATH};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.setEnvironment = compositor_->clientEnvironment();
    options.unsetEnvironment = {"DISPLAY"};
    probe_ = std::make_unique<Process>(options);
  }

  // Waits for a line of the probe's output that starts with `prefix`.
  bool waitForLine(const std::string& line, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      std::istringstream out(probe_->stdoutText());
      for (std::string l; std::getline(out, l);)
        if (l == line) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::unique_ptr<WaylandCompositor> compositor_;
  std::unique_ptr<WaylandObserver> observer_;
  std::unique_ptr<Process> probe_;
};

TEST_P(WaylandProbeRun, SeesTheSequenceAt200MsSteps) {
  const auto origin = Clock::now();
  startProbe();
  const std::vector<ClientLook> looks = observer_->watch(
      {.points = {kProbeBox}, .background = kProbeGrey, .origin = origin, .timeout = 10s},
      [](const ClientLook& look) { return look.colours[0] != kProbeWhite; });
  ASSERT_FALSE(looks.empty()) << "the probe's window never showed; probe: " << probe_->stderrText()
                              << "\ncompositor: " << compositor_->log();
  std::vector<Change> seen = changes(samplesOf(looks), 0);
  std::vector<Rgb> colours{looks.front().colours[0]};
  for (const Change& c : seen) colours.push_back(c.colour);
  // The probe's first frame, before the sequence, may be its plain grey one (see the probe).
  if (colours.front() == kProbeGrey) colours.erase(colours.begin());
  ASSERT_EQ(colours, (std::vector<Rgb>{kProbeRed, kProbeBlue, kProbeYellow, kProbeWhite}))
      << describe(looks, 0) << "\nthe probe said:\n" << probe_->stdoutText();
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].ms - seen[i - 1].previousMs, 200.0) << describe(looks, 0);
    EXPECT_LE(seen[i].previousMs - seen[i - 1].ms, 200.0 + kProbeSlackMs) << describe(looks, 0);
  }
  // Often enough that every 200 ms step is seen more than once: the median screenshot's cost.
  std::vector<double> costs;
  for (const ClientLook& look : looks) costs.push_back(look.replyMs - look.ms);
  std::nth_element(costs.begin(), costs.begin() + costs.size() / 2, costs.end());
  const double median = costs[costs.size() / 2];
  RecordProperty("median_screenshot_ms", std::to_string(median));
  std::printf("%s: %zu screenshots, median %.1f ms each\n", compositor_->name(), looks.size(), median);
  EXPECT_LT(median, 50.0);
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandProbeRun,
                         testing::Values(WaylandCompositor::Kind::Weston, WaylandCompositor::Kind::Sway),
                         [](const testing::TestParamInfo<WaylandCompositor::Kind>& p) {
                           return p.param == WaylandCompositor::Kind::Weston ? "weston" : "sway";
                         });

TEST(WaylandSupport, WestonTakesNoInput) {
  WaylandCompositor weston({.kind = WaylandCompositor::Kind::Weston});
  WaylandObserver observer(weston);
  EXPECT_FALSE(observer.hasInput());
  EXPECT_THROW(observer.click({10, 10}), std::logic_error);
  const Image shot = observer.screenshot();
  EXPECT_EQ(shot.width(), 1024);
  EXPECT_EQ(shot.height(), 768);
}

class SwayProbe : public WaylandProbeRun {};

// The pointer as grim -c shows it: hidden while the probe plays its sequence, its black square
// after; a click where the observer found the client lands there in the probe's coordinates;
// wtype's keys reach it; swaymsg's kill closes it.
TEST_P(SwayProbe, PointerClickKeysAndClose) {
  const Point pointerAt{400, 300};  // in the tiled window, wherever sway puts it
  const Rect pointerBox{pointerAt.x - 2, pointerAt.y - 2, 20, 20};
  observer_->movePointer(pointerAt);
  // sway's own pointer over the desktop, which a client that hides nothing leaves showing. (The
  // box's corner, above and left of the pointer's tip, is the desktop's colour.)
  {
    const Image desktop = observer_->screenshot(true);
    const Rgb background = desktop.at(pointerBox.x, pointerBox.y);
    int drawn = 0;
    for (int y = pointerBox.y; y < pointerBox.bottom(); ++y)
      for (int x = pointerBox.x; x < pointerBox.right(); ++x) drawn += desktop.at(x, y) != background;
    EXPECT_GT(drawn, 20) << "grim -c shows no pointer over the desktop at " << pointerAt;
  }
  const auto origin = Clock::now();
  startProbe();
  const std::vector<ClientLook> looks = observer_->watch(
      {.points = {kProbeBox}, .background = kProbeGrey, .pointerBox = pointerBox, .origin = origin, .timeout = 10s},
      [](const ClientLook& look) { return look.colours[0] != kProbeWhite; });
  ASSERT_FALSE(looks.empty()) << probe_->stderrText();
  const Point corner = looks.back().client;
  std::ostringstream shown;
  for (const ClientLook& look : looks) shown << "\n  " << look.ms << ".." << look.replyMs << " ms: "
                                             << look.colours[0] << (look.pointerShown ? " pointer" : "");
  for (const ClientLook& look : looks)
    if (look.colours[0] != kProbeWhite) {
      EXPECT_FALSE(look.pointerShown) << "at " << look.ms << " ms" << shown.str();
    }
  ASSERT_TRUE(waitForLine("sequence done"));
  const auto after = observer_->watch({.points = {kProbeBox}, .background = kProbeGrey, .pointerBox = pointerBox, .timeout = 3s},
                                      [](const ClientLook& look) { return !look.pointerShown; });
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(after.back().pointerShown) << "the probe's square cursor never showed at " << pointerAt;

  observer_->click(Point{corner.x + 300, corner.y + 250});
  EXPECT_TRUE(waitForLine("button 272 pressed 300 250")) << probe_->stdoutText();
  EXPECT_TRUE(waitForLine("button 272 released 300 250")) << probe_->stdoutText();

  observer_->type("hi!");
  EXPECT_TRUE(waitForLine("text h") && waitForLine("text i") && waitForLine("text !")) << probe_->stdoutText();

  EXPECT_TRUE(observer_->hasWindow("wayland-probe"));
  observer_->close("wayland-probe");
  EXPECT_EQ(probe_->waitExit(5s), 0) << probe_->stderrText();
  EXPECT_FALSE(observer_->hasWindow("wayland-probe"));
}

// A client that sets no pointer image leaves sway's own showing over it: what the pointer check
// sees of a program that does not hide it.
TEST_P(SwayProbe, PointerLeftAloneShowsDuringTheSequence) {
  const Point pointerAt{400, 300};
  observer_->movePointer(pointerAt);
  const auto origin = Clock::now();
  startProbe({"--pointer-untouched"});
  const std::vector<ClientLook> looks = observer_->watch(
      {.points = {kProbeBox}, .background = kProbeGrey, .pointerBox = Rect{pointerAt.x - 2, pointerAt.y - 2, 20, 20},
       .origin = origin, .timeout = 10s},
      [](const ClientLook& look) { return look.colours[0] != kProbeWhite; });
  ASSERT_FALSE(looks.empty()) << probe_->stderrText();
  int shown = 0, during = 0;
  for (const ClientLook& look : looks)
    if (look.colours[0] != kProbeWhite) ++during, shown += look.pointerShown;
  EXPECT_GT(during, 0);
  EXPECT_EQ(shown, during) << "the pointer went missing over a client that never hid it";
}

INSTANTIATE_TEST_SUITE_P(Sway, SwayProbe, testing::Values(WaylandCompositor::Kind::Sway),
                         [](const testing::TestParamInfo<WaylandCompositor::Kind>&) { return "sway"; });

}  // namespace
}  // namespace e2e
