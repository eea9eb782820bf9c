// The window at other desktop resolutions: the Xft.dpi resource sets the window font's size, the
// children's bounds follow the text height that font gives (design height 13), and what the
// program draws itself stays at its literal coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoSession.h"
#include "TempDir.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kDesignTextHeight = 13;
// Everything the program paints lies above this row at any resolution; the children lie below
// it, as scaling only moves them further down.
constexpr int kChildrenTop = 205;
constexpr Rect kPicture{0, 0, 205, kChildrenTop};

// The RESOURCE_MANAGER property on the root, which is where a desktop session keeps Xft.dpi.
// The server runs with -noreset, so it is still there when the program connects.
void setDesktopDpi(Observer& observer, int dpi) {
    const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    Display* display = observer.display();
    XChangeProperty(display, observer.root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(display, False);
}

std::optional<std::string> resourceManager(Observer& observer) {
    return observer.stringProperty(observer.root(), "RESOURCE_MANAGER");
}

// Bounding boxes of the 8-connected areas that differ from the background, in the image's
// coordinates, ordered by x. A button's frame and a memo's border are closed outlines in colours
// other than the form's, so each control comes out as one box with exactly its bounds.
std::vector<Rect> componentsOffBackground(const Image& image) {
    const int w = image.width();
    const int h = image.height();
    std::vector<char> seen(static_cast<std::size_t>(w * h), 0);
    std::vector<Rect> boxes;
    std::vector<Point> stack;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[y0 * w + x0] || image.at(x0, y0) == kMedGray) continue;
            int left = x0, right = x0, top = y0, bottom = y0;
            stack.push_back({x0, y0});
            seen[y0 * w + x0] = 1;
            while (!stack.empty()) {
                const Point p = stack.back();
                stack.pop_back();
                left = std::min(left, p.x);
                right = std::max(right, p.x);
                top = std::min(top, p.y);
                bottom = std::max(bottom, p.y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = p.x + dx, y = p.y + dy;
                        if (x < 0 || y < 0 || x >= w || y >= h || seen[y * w + x]) continue;
                        if (image.at(x, y) == kMedGray) continue;
                        seen[y * w + x] = 1;
                        stack.push_back({x, y});
                    }
            }
            boxes.push_back({left, top, right - left + 1, bottom - top + 1});
        }
    std::sort(boxes.begin(), boxes.end(), [](const Rect& a, const Rect& b) { return a.x < b.x; });
    return boxes;
}

// Rows of the memo that hold text, as runs of rows with dark (glyph) pixels in its interior.
struct TextLine {
    int top = 0;     // first row with a dark pixel, relative to the memo's top
    int bottom = 0;  // last one
};

std::vector<TextLine> textLines(const Image& memo) {
    // The border is two pixels wide and its inner line is black: stay inside it.
    constexpr int kInset = 2;
    std::vector<TextLine> lines;
    bool inLine = false;
    for (int y = kInset; y < memo.height() - kInset; ++y) {
        bool dark = false;
        for (int x = kInset; x < memo.width() - kInset && !dark; ++x) {
            const Rgb c = memo.at(x, y);
            dark = c.r + c.g + c.b < 3 * 110;
        }
        if (dark && !inLine) lines.push_back({y, y});
        if (dark) lines.back().bottom = y;
        inLine = dark;
    }
    return lines;
}

// What a run shows once the first paint is over.
struct Layout {
    Rect button;
    Rect memo;
    std::vector<TextLine> lines;
    Image memoImage;
    Image picture;
};

// How far a line's ink reaches from the memo's left edge.
int inkRight(const Image& memo, const TextLine& line) {
    int right = 0;
    for (int y = line.top; y <= line.bottom; ++y)
        for (int x = 2; x < memo.width() - 2; ++x) {
            const Rgb c = memo.at(x, y);
            if (c.r + c.g + c.b < 3 * 110) right = std::max(right, x);
        }
    return right;
}

std::string describe(const std::vector<Rect>& boxes) {
    std::ostringstream out;
    for (const Rect& r : boxes) out << r << ' ';
    return out.str();
}

// Waits for the end of the first paint (white ellipse, then "Press Here" shown beside the memo,
// the same in two grabs in a row) and measures the window.
Layout measure(DemoSession& session) {
    Observer& observer = session.observer();
    const Window window = session.window();
    if (!observer.waitForPixel(window, kEllipseOnly, kWhite, 10s)) throw std::runtime_error("the first paint did not finish");
    const Rect client = observer.clientRect(window);
    const Rect below{0, kChildrenTop, client.width, client.height - kChildrenTop};
    std::vector<Rect> previous;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        std::vector<Rect> boxes = componentsOffBackground(observer.grab(window, below));
        for (Rect& r : boxes) r.y += kChildrenTop;
        if (boxes.size() == 2 && boxes == previous) break;
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("expected the button and the memo below the picture, saw " + describe(boxes));
        previous = std::move(boxes);
        std::this_thread::sleep_for(20ms);
    }
    Layout layout;
    layout.button = previous[0];
    layout.memo = previous[1];
    layout.memoImage = observer.grab(window, layout.memo);
    layout.lines = textLines(layout.memoImage);
    layout.picture = observer.grab(window, kPicture);
    return layout;
}

// The layout rule: every bound times textHeight / 13, rounded to the nearest pixel.
Rect scaled(Rect r, int textHeight) {
    auto scale = [&](int v) { return (2 * v * textHeight + kDesignTextHeight) / (2 * kDesignTextHeight); };
    return {scale(r.x), scale(r.y), scale(r.width), scale(r.height)};
}

// The memo spaces its lines by the font's text height, so the distance between the two lines'
// glyph rows is the text height the program laid out for. Both lines have letters reaching the
// ascent ('d', 'f') and the descent ('p'), so tops and bottoms give the same distance.
int linePitch(const Layout& layout) {
    if (layout.lines.size() != 2) throw std::runtime_error("expected two lines of text in the memo, saw " +
                                                           std::to_string(layout.lines.size()));
    const int byTop = layout.lines[1].top - layout.lines[0].top;
    const int byBottom = layout.lines[1].bottom - layout.lines[0].bottom;
    if (byTop != byBottom)
        throw std::runtime_error("line tops are " + std::to_string(byTop) + " apart, bottoms " + std::to_string(byBottom));
    return byTop;
}

int textBlockHeight(const Layout& layout) { return layout.lines.back().bottom - layout.lines.front().top + 1; }

TEST(Dpi, WithoutTheResourceTheFormKeepsItsDesignedBounds) {
    DemoSession session;
    ASSERT_EQ(resourceManager(session.observer()), std::nullopt);
    session.start();
    const Layout layout = measure(session);
    EXPECT_EQ(layout.button, kButton1);
    EXPECT_EQ(layout.memo, kMemo);
    EXPECT_EQ(linePitch(layout), kDesignTextHeight);
    EXPECT_EQ(layout.picture.at(kSquareOnly.x, kSquareOnly.y), kRed);
    EXPECT_EQ(layout.picture.at(kEllipseOnly.x, kEllipseOnly.y), kWhite);
}

// A desktop whose only fonts are DejaVu's: fontconfig's own rules, but no other font directory.
// The program reads no environment; fontconfig reads FONTCONFIG_FILE, which is how such a desktop
// looks to the program.
class OnlyDejaVuFonts {
public:
    OnlyDejaVuFonts() : dir_(makeTempDir("e2e-fonts-")) {
        std::ofstream(file()) << "<?xml version=\"1.0\"?>\n"
                                 "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                 "<fontconfig>\n"
                                 "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                                 "  <cachedir>" << dir_ << "/cache</cachedir>\n"
                                 "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                                 "</fontconfig>\n";
    }
    ~OnlyDejaVuFonts() { std::filesystem::remove_all(dir_); }
    std::string file() const { return dir_ + "/fonts.conf"; }

private:
    std::string dir_;
};

// Without the substitute fontconfig gives another font in its place, taller than the substitute:
// the layout follows the text height of the font that is drawn.
TEST(Dpi, WithoutTheSubstituteTheLayoutFollowsTheFontGiven) {
    ASSERT_TRUE(std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    const OnlyDejaVuFonts fonts;
    DemoSession session({.environment = {{"FONTCONFIG_FILE", fonts.file()}}});
    session.start();
    const Layout layout = measure(session);
    // The first line is wider in this font and wraps; every line has a letter that reaches the
    // descent, so the bottoms of the first two give the text height.
    ASSERT_GE(layout.lines.size(), 2u) << "no two lines of text in the memo";
    const int textHeight = layout.lines[1].bottom - layout.lines[0].bottom;
    EXPECT_GT(textHeight, kDesignTextHeight);
    EXPECT_EQ(layout.button, scaled(kButton1, textHeight)) << "text height " << textHeight;
    EXPECT_EQ(layout.memo, scaled(kMemo, textHeight)) << "text height " << textHeight;
    EXPECT_EQ(layout.picture.at(kSquareOnly.x, kSquareOnly.y), kRed);
    EXPECT_EQ(layout.picture.at(kEllipseOnly.x, kEllipseOnly.y), kWhite);
}

struct ScaledCase {
    int dpi;
    double minScale;
    double maxScale;
};

void PrintTo(const ScaledCase& c, std::ostream* out) {
    *out << c.dpi << " dpi, scale " << c.minScale << ".." << c.maxScale;
}

class DpiScaled : public testing::TestWithParam<ScaledCase> {};

TEST_P(DpiScaled, ChildrenAndTextGrowWhileThePictureStays) {
    const ScaledCase param = GetParam();
    // The reference run at the default resolution goes alongside, on a server of its own.
    DemoSession reference;
    DemoSession session;
    setDesktopDpi(session.observer(), param.dpi);
    ASSERT_EQ(resourceManager(session.observer()), "Xft.dpi:\t" + std::to_string(param.dpi) + "\n");
    reference.start();
    session.start();
    const Layout atDesign = measure(reference);
    const Layout layout = measure(session);
    ASSERT_EQ(atDesign.button, kButton1);
    ASSERT_EQ(atDesign.memo, kMemo);

    const int textHeight = linePitch(layout);
    const double scale = static_cast<double>(textHeight) / kDesignTextHeight;
    EXPECT_GE(scale, param.minScale) << "text height " << textHeight;
    EXPECT_LE(scale, param.maxScale) << "text height " << textHeight;
    EXPECT_EQ(layout.button, scaled(kButton1, textHeight)) << "text height " << textHeight;
    EXPECT_EQ(layout.memo, scaled(kMemo, textHeight)) << "text height " << textHeight;

    // The glyphs themselves are drawn at the larger size, not just spaced out.
    const double growth = static_cast<double>(textBlockHeight(layout)) / textBlockHeight(atDesign);
    const double dpiRatio = param.dpi / 96.0;
    EXPECT_GE(growth, 0.85 * dpiRatio) << textBlockHeight(layout) << " rows of text vs " << textBlockHeight(atDesign);
    EXPECT_LE(growth, 1.15 * dpiRatio) << textBlockHeight(layout) << " rows of text vs " << textBlockHeight(atDesign);

    // The text wraps as at the design resolution: the second line is the second paragraph, as
    // wide as there for the size, not the first one's last word.
    const double inkGrowth = static_cast<double>(inkRight(layout.memoImage, layout.lines[1])) /
                             inkRight(atDesign.memoImage, atDesign.lines[1]);
    EXPECT_GE(inkGrowth, 0.9 * scale) << "the second line shows " << inkRight(layout.memoImage, layout.lines[1]) << " px of ink";
    EXPECT_LE(inkGrowth, 1.1 * scale) << "the second line shows " << inkRight(layout.memoImage, layout.lines[1]) << " px of ink";

    // The handlers draw at literal coordinates, which no resolution changes.
    EXPECT_TRUE(layout.picture == atDesign.picture) << "the square and the ellipse differ from the 96 dpi run";

    // The button takes presses where it is now drawn: its tick flashes the circle.
    const Point centre{layout.button.x + layout.button.width / 2, layout.button.y + layout.button.height / 2};
    session.observer().click(session.window(), centre.x, centre.y);
    EXPECT_TRUE(session.observer().waitForPixel(session.window(), kCircleOnly, kLime, 5s))
        << "no flash after pressing the button at " << centre;
}

INSTANTIATE_TEST_SUITE_P(Resolutions, DpiScaled,
                         testing::Values(ScaledCase{120, 1.1, 1.4}, ScaledCase{144, 1.3, 1.7}, ScaledCase{192, 1.7, 2.2}),
                         [](const testing::TestParamInfo<ScaledCase>& tested) {
                             return std::to_string(tested.param.dpi) + "dpi";
                         });

}  // namespace
}  // namespace e2e
