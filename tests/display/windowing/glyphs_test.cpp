// Text through XRender on a private Xvfb: a shaped run drawn with TPainter::DrawGlyphs shows as
// antialiased ink where the run's box is, in its colour, and never outside the painter's clip.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Image.h"
#include "Observer.h"
#include "XServer.h"
#include "fonts/TextFont.h"
#include "windowing/Display.h"
#include "windowing/Painter.h"
#include "windowing/XcbPainter.h"

using namespace platform;
using namespace platform::windowing;

namespace {

constexpr int kWidth = 200, kHeight = 60;
constexpr int kX = 20, kBaseline = 35;

// The server and the library's connection to it, once a process (each test runs in a process
// of its own). The server is stopped at the exit, which removes its files; the connection is
// never read again by then.
e2e::XServer& Server() {
    static e2e::XServer* server = [] {
        auto* s = new e2e::XServer();
        setenv("DISPLAY", s->display().c_str(), 1);
        OpenDisplay();
        std::atexit([] { delete server; });
        return s;
    }();
    return *server;
}

// A plain white window, made here with the core protocol, mapped and shown.
xcb_window_t WhiteWindow(e2e::Observer& observer) {
    xcb_connection_t* c = Connection();
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {Screen().white_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, Root(), 0, 0, kWidth, kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      RootVisual(), XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    Sync();
    EXPECT_TRUE(observer.waitForPixel(window, {5, 5}, e2e::Rgb{255, 255, 255}, std::chrono::seconds(5)));
    return window;
}

bool Inked(e2e::Rgb p) { return p.r + p.g + p.b < 3 * 200; }

// The smallest rectangle of ink, and how many pixels are ink, fully dark and in between.
struct TInk {
    int left = kWidth, top = kHeight, right = -1, bottom = -1;
    int pixels = 0, dark = 0, partial = 0;
};
TInk InkOf(const e2e::Image& image) {
    TInk ink;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const e2e::Rgb p = image.at(x, y);
            if (!Inked(p)) continue;
            ++ink.pixels;
            if (p.r + p.g + p.b < 3 * 40) ++ink.dark; else ++ink.partial;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

std::shared_ptr<fonts::TTextFont> FormFont() { return fonts::OpenCached(TFont{}); }

}  // namespace

TEST(Glyphs, PressHereIsDrawnInsideItsBox) {
    e2e::Observer observer(Server());
    const xcb_window_t window = WhiteWindow(observer);
    const auto font = FormFont();
    const fonts::TGlyphRun run = font->Shape("Press Here");
    {
        TXcbPainter painter(window);
        painter.DrawGlyphs(kX, kBaseline, run, TRgb{0, 0, 0});
        Sync();
    }
    const TInk ink = InkOf(observer.grab(window, {0, 0, kWidth, kHeight}));
    ASSERT_GT(ink.pixels, 0);
    // Within the run's advance and the font's height, give or take a pixel of overhang.
    EXPECT_GE(ink.left, kX - 1);
    EXPECT_LE(ink.right, kX + run.width + 1);
    EXPECT_GE(ink.top, kBaseline - font->Ascent() - 1);
    EXPECT_LE(ink.bottom, kBaseline + font->Descent());
    // And it fills that box: capitals from the first pixels to the last letter, 8 pixels high.
    EXPECT_LE(ink.left, kX + 2);
    EXPECT_GE(ink.right, kX + run.width - 3);
    EXPECT_LE(ink.top, kBaseline - 7);
    EXPECT_GE(ink.bottom, kBaseline - 1);
    // Antialiased: black stems and grey edges.
    EXPECT_GT(ink.dark, 20);
    EXPECT_GT(ink.partial, 10);
}

TEST(Glyphs, ColourAndFacesOfOneRun) {
    e2e::Observer observer(Server());
    const xcb_window_t window = WhiteWindow(observer);
    const auto font = FormFont();
    // Latin from Liberation Sans, then Georgian from a fallback face, in one run.
    const fonts::TGlyphRun run = font->Shape("HH \xE1\x83\xA5\xE1\x83\x90");
    ASSERT_EQ(run.glyphs.size(), 5u);
    ASSERT_NE(run.glyphs[0].face, run.glyphs[4].face);
    {
        TXcbPainter painter(window);
        painter.DrawGlyphs(kX, kBaseline, run, TRgb{255, 0, 0});
        Sync();
    }
    const e2e::Image image = observer.grab(window, {0, 0, kWidth, kHeight});
    const int split = kX + run.glyphs[3].x;
    int latin = 0, georgian = 0, notRed = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const e2e::Rgb p = image.at(x, y);
            if (p == e2e::Rgb{255, 255, 255}) continue;
            // Red over white: only green and blue give way.
            if (p.r != 255 || p.g != p.b) ++notRed;
            (x < split ? latin : georgian) += p.g < 128 ? 1 : 0;
        }
    EXPECT_GT(latin, 10);
    EXPECT_GT(georgian, 10);
    EXPECT_EQ(notRed, 0);
}

// More glyphs of one face than its glyph set keeps: the set starts afresh, and a text drawn
// before and after comes out the same.
TEST(Glyphs, AFaceThatShowedThousandsOfGlyphsStillDrawsTheSame) {
    e2e::Observer observer(Server());
    const xcb_window_t window = WhiteWindow(observer);
    const auto font = FormFont();
    const fonts::TGlyphRun press = font->Shape("Press Here");
    const auto draw = [&](const fonts::TGlyphRun& run, int x) {
        TXcbPainter painter(window);
        painter.DrawGlyphs(x, kBaseline, run, TRgb{0, 0, 0});
        Sync();
    };
    draw(press, kX);
    const e2e::Image before = observer.grab(window, {0, 0, kWidth, kHeight});
    ASSERT_GT(InkOf(before).pixels, 0);

    // Every glyph index of the face up to 10000, in runs of 500, left of the window.
    for (std::uint32_t first = 1; first < 10000; first += 500) {
        fonts::TGlyphRun many;
        for (std::uint32_t index = first; index < first + 500; ++index)
            many.glyphs.push_back({press.glyphs[0].face, index, 0, 0, 0});
        draw(many, -1000);
    }
    xcb_clear_area(Connection(), 0, window, 0, 0, 0, 0);
    Sync();
    ASSERT_TRUE(observer.waitForPixel(window, {kX + 5, kBaseline - 4}, e2e::Rgb{255, 255, 255}, std::chrono::seconds(5)));
    ASSERT_EQ(InkOf(observer.grab(window, {0, 0, kWidth, kHeight})).pixels, 0);
    draw(press, kX);
    const e2e::Image after = observer.grab(window, {0, 0, kWidth, kHeight});
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) differing += after.at(x, y) == before.at(x, y) ? 0 : 1;
    EXPECT_EQ(differing, 0);
}

TEST(Glyphs, NothingOutsideTheClip) {
    e2e::Observer observer(Server());
    const xcb_window_t window = WhiteWindow(observer);
    const auto font = FormFont();
    const fonts::TGlyphRun run = font->Shape("Press Here");
    const TBounds clip{kX + 10, kBaseline - 6, 20, 30};
    {
        TXcbPainter painter(window);
        painter.SetClip(std::vector<TBounds>{clip});
        painter.DrawGlyphs(kX, kBaseline, run, TRgb{0, 0, 0});
        Sync();
    }
    const e2e::Image image = observer.grab(window, {0, 0, kWidth, kHeight});
    int inside = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (image.at(x, y) == e2e::Rgb{255, 255, 255}) continue;
            const bool in = x >= clip.left && x < clip.left + clip.width && y >= clip.top && y < clip.top + clip.height;
            ++(in ? inside : outside);
        }
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);
}

namespace {
// Draws twice on a server without RENDER, with standard error in a file in memory, and counts
// the lines that say so (after the program's name); -1 where standard error cannot go there.
int LinesWithoutRender() {
    e2e::XServer::Options options;
    options.disabledExtensions = {"RENDER"};
    e2e::XServer server(options);
    setenv("DISPLAY", server.display().c_str(), 1);
    OpenDisplay();
    const int file = memfd_create("glyphs-no-render", MFD_CLOEXEC);
    if (file < 0 || dup2(file, 2) < 0) return -1;
    const xcb_window_t window = xcb_generate_id(Connection());
    xcb_create_window(Connection(), XCB_COPY_FROM_PARENT, window, Root(), 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, RootVisual(), 0, nullptr);
    const fonts::TGlyphRun run = FormFont()->Shape("Press Here");
    for (int i = 0; i < 2; ++i) {
        TXcbPainter painter(window);
        painter.DrawGlyphs(kX, kBaseline, run, TRgb{0, 0, 0});
    }
    Sync();
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = pread(file, buffer, sizeof buffer, static_cast<off_t>(said.size()))) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    int lines = 0;
    const std::string line = ": the X server has no RENDER extension; text is not drawn\n";
    for (std::size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++lines;
    return lines;
}

// The death-test child ends past every destructor: the server has stopped by then.
[[noreturn]] void DrawWithoutRender() { std::_Exit(LinesWithoutRender()); }
}  // namespace

TEST(Glyphs, WithoutRenderTextIsNotDrawnAndThatIsSaidOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DrawWithoutRender(), testing::ExitedWithCode(1), "");
}
