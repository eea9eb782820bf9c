// The pointer's shape over the program, read from a second client as the server shows it
// (XFixes' cursor image): the text cursor over the memo, the arrow over the form. The program is
// given no cursor theme (an empty XCURSOR_PATH), so that its shapes are the core cursor font's,
// which the test makes itself for comparison.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DemoSession.h"
#include "TempDir.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

struct CursorImage {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<unsigned long> pixels;
    friend bool operator==(const CursorImage&, const CursorImage&) = default;
};

CursorImage CurrentCursor(Display* d) {
    XSync(d, False);
    XFixesCursorImage* image = XFixesGetCursorImage(d);
    if (image == nullptr) return {};
    CursorImage out{image->width, image->height, image->xhot, image->yhot,
                    std::vector<unsigned long>(image->pixels, image->pixels + image->width * image->height)};
    XFree(image);
    return out;
}

class PointerShapeTest : public ::testing::Test {
protected:
    PointerShapeTest() : session_(Options()) {}
    ~PointerShapeTest() override { std::filesystem::remove_all(themes_); }

    DemoOptions Options() {
        DemoOptions options;
        options.environment = {{"XCURSOR_PATH", themes_}, {"XCURSOR_THEME", "none"}};
        return options;
    }

    // The image of the core font's glyph cursor, shown over a window of the test's own. Xlib
    // would take a themed one where libXcursor finds a theme: it finds none in the empty path.
    CursorImage FontCursor(unsigned shape) {
        Display* d = session_.observer().display();
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        const char* path = std::getenv("XCURSOR_PATH");
        const std::string kept = path != nullptr ? path : "";
        setenv("XCURSOR_PATH", themes_.c_str(), 1);
        attributes.cursor = XCreateFontCursor(d, shape);
        if (path != nullptr)
            setenv("XCURSOR_PATH", kept.c_str(), 1);
        else
            unsetenv("XCURSOR_PATH");
        const ::Window probe = XCreateWindow(d, session_.observer().root(), 900, 650, 60, 60, 0, CopyFromParent,
                                             InputOutput, CopyFromParent, CWOverrideRedirect | CWCursor, &attributes);
        XMapRaised(d, probe);
        XSync(d, False);
        session_.observer().moveTo(930, 680);
        const CursorImage image = Settled();
        XDestroyWindow(d, probe);
        XFreeCursor(d, attributes.cursor);
        XSync(d, False);
        return image;
    }

    // The cursor once it stayed the same for a while (the server changes it on crossing).
    CursorImage Settled() {
        Display* d = session_.observer().display();
        CursorImage last = CurrentCursor(d);
        for (int same = 0, round = 0; same < 3 && round < 100; ++round) {
            std::this_thread::sleep_for(20ms);
            CursorImage now = CurrentCursor(d);
            same = now == last ? same + 1 : 0;
            last = std::move(now);
        }
        return last;
    }

    CursorImage Over(int x, int y) {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates(session_.observer().display(), window_, session_.observer().root(), x, y, &rootX, &rootY,
                              &child);
        session_.observer().moveTo(rootX, rootY);
        return Settled();
    }

    std::string themes_ = makeTempDir("cursor-themes-");  // empty: no theme
    DemoSession session_;
    Window window_ = 0;
};

TEST_F(PointerShapeTest, TextCursorOverTheMemoArrowElsewhere) {
    const CursorImage text = FontCursor(XC_xterm);
    const CursorImage arrow = FontCursor(XC_left_ptr);
    ASSERT_GT(text.width, 0) << "the server gave no cursor image";
    ASSERT_FALSE(text == arrow);
    window_ = session_.start();
    session_.waitFirstPaint();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Over(kMemo.x + 40, kMemo.y + 10), text) << "not the text cursor over the memo";
    EXPECT_EQ(Over(300, 100), arrow) << "not the arrow over the form";
    EXPECT_EQ(Over(kMemo.x + kMemo.width - 5, kMemo.y + kMemo.height - 5), text);
    EXPECT_EQ(session_.program().stderrText(), "");
}

}  // namespace
}  // namespace e2e
