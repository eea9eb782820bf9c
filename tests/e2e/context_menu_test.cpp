// The memo's edit menu on the real program: opened by the right button at the pointer, by the
// Menu key and Shift+F10 at the caret; its items greyed where they do not apply; driven by the
// arrows, Return, a letter and the pointer; closed by Escape and by a press outside. The menu is
// found as the one override-redirect window the program maps, and read by its pixels: an item
// that applies has black text, a greyed one none.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Clipboard.h"
#include "DemoSession.h"
#include "XErrorTrap.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

struct Menu {
    Window window = 0;
    Rect place;  // on the root
};

class ContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = session_.startFocused();
    }

    Observer& observer() { return session_.observer(); }

    // The mapped override-redirect window on the root, once there.
    std::optional<Menu> findMenu(std::chrono::milliseconds timeout = 3s) {
        Display* d = observer().display();
        // A menu window may go between the tree's answer and the question about it.
        XErrorTrap trap(d);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            std::optional<Menu> found;
            if (XQueryTree(d, observer().root(), &root, &parent, &children, &count) != 0) {
                for (unsigned i = 0; i < count && !found; ++i) {
                    XWindowAttributes a{};
                    if (XGetWindowAttributes(d, children[i], &a) != 0 && a.override_redirect && a.map_state == IsViewable &&
                        a.width > 20)
                        found = Menu{children[i], {a.x, a.y, a.width, a.height}};
                }
                if (children != nullptr) XFree(children);
            }
            if (found) {
                std::this_thread::sleep_for(60ms);  // its first paint
                return found;
            }
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    bool menuGone(std::chrono::milliseconds timeout = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!findMenu(0ms)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Each item's text band (rows holding anything but the face, inside the frame, but for the
    // separators' rules) and whether
    // it shows black text (applies) or only the engraved grey (greyed), top to bottom. The
    // highlighted item's band is its whole highlight.
    struct Item {
        int top, bottom;
        bool black;
        bool highlighted;
    };
    std::vector<Item> items(const Menu& menu) {
        const Image image = observer().grab(menu.window, {0, 0, menu.place.width, menu.place.height});
        const Rgb face = image.at(4, 4);
        std::vector<Item> found;
        bool inBand = false;
        for (int y = 4; y < image.height() - 4; ++y) {
            bool ink = false, black = false, lit = false;
            for (int x = 8; x < image.width() - 8; ++x) {
                const Rgb p = image.at(x, y);
                if (!(p == face)) ink = true;
                if (p.r + p.g + p.b < 60) black = true;
                if (p.b > 100 && p.r < 40) lit = true;
            }
            // A separator is one dark and one light row across the whole width.
            bool rule = true;
            for (int x = 8; x < image.width() - 8 && rule; ++x) rule = !(image.at(x, y) == face);
            if (rule && !lit) ink = false;
            // The underline of an item's letter may sit a row below its text.
            if (ink && !inBand && (found.empty() || y > found.back().bottom + 2)) found.push_back({y, y, black, lit});
            if (ink) {
                found.back().bottom = y;
                found.back().black = found.back().black || black;
                found.back().highlighted = found.back().highlighted || lit;
            }
            inBand = ink;
        }
        return found;
    }

    std::vector<bool> applies(const Menu& menu) {
        std::vector<bool> out;
        for (const Item& item : items(menu)) out.push_back(item.black || item.highlighted);
        return out;
    }

    // Whether the memo shows any text, selected or not: more pixels other than its background
    // (at the far corner, where neither line reaches) than its caret has.
    bool memoHasText() {
        const Image image = observer().grab(window_, {kMemo.x + 2, kMemo.y + 2, kMemo.width - 4, kMemo.height - 4});
        const Rgb background = image.at(image.width() - 1, image.height() - 1);
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) drawn += !(image.at(x, y) == background);
        return drawn > 2 * image.height();
    }

    DemoSession session_;
    Window window_ = 0;
};

// Undo, Cut, Copy, Paste, Delete, Select All: with nothing selected, nothing done and nothing on
// the clipboard, only Select All applies. The menu opens at the pointer; Escape closes it.
TEST_F(ContextMenuTest, RightButtonOpensAtThePointerWithWhatAppliesAndEscapeCloses) {
    observer().click(window_, kMemo.x + 40, kMemo.y + 8, 3);
    const auto menu = findMenu();
    ASSERT_TRUE(menu) << "no menu after the right button";
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(observer().display(), window_, observer().root(), kMemo.x + 40, kMemo.y + 8, &rootX, &rootY,
                          &child);
    EXPECT_EQ(menu->place.x, rootX);
    EXPECT_EQ(menu->place.y, rootY);
    EXPECT_EQ(applies(*menu), (std::vector<bool>{false, false, false, false, false, true}));
    observer().keyTap(XK_Escape);
    EXPECT_TRUE(menuGone()) << "Escape left the menu open";
    EXPECT_TRUE(memoHasText());
    EXPECT_EQ(session_.program().stderrText(), "");
}

// From the keyboard: Shift+F10 opens with the first item that applies highlighted; Down and
// Return choose Copy, which puts the text on the clipboard; the Menu key and the letter of
// Delete delete it; then Undo, chosen with the pointer, brings it back.
TEST_F(ContextMenuTest, KeysAndPointerChooseItems) {
    observer().keyTap(XK_a, kControl);
    observer().keyTap(XK_F10, kShift);
    auto menu = findMenu();
    ASSERT_TRUE(menu) << "no menu after Shift+F10";
    EXPECT_EQ(applies(*menu), (std::vector<bool>{false, true, true, false, true, false}));
    auto shown = items(*menu);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_TRUE(shown[1].highlighted) << "Cut is not highlighted";
    observer().keyTap(XK_Down);
    std::this_thread::sleep_for(100ms);
    shown = items(*menu);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_TRUE(shown[2].highlighted) << "Down did not move to Copy";
    observer().keyTap(XK_Return);
    EXPECT_TRUE(menuGone());
    const auto copied = readClipboard(session_.server(), 3s);
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, "This program demonstrates usage of timers and form paint\nsimple but effective demo.");

    observer().keyTap(XK_Menu);
    menu = findMenu();
    ASSERT_TRUE(menu) << "no menu after the Menu key";
    EXPECT_EQ(applies(*menu), (std::vector<bool>{false, true, true, true, true, false}));
    observer().keyTap(XK_d);
    EXPECT_TRUE(menuGone());
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(memoHasText()) << "Delete left the text";

    observer().click(window_, kMemo.x + 40, kMemo.y + 8, 3);
    menu = findMenu();
    ASSERT_TRUE(menu);
    shown = items(*menu);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_TRUE(shown[0].black) << "Undo does not apply after Delete";
    EXPECT_FALSE(shown[5].black) << "Select All applies to no text";
    const int undoY = (shown[0].top + shown[0].bottom) / 2;
    observer().moveTo(menu->place.x + 30, menu->place.y + undoY);
    observer().buttonDown(1);
    observer().buttonUp(1);
    EXPECT_TRUE(menuGone());
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(memoHasText()) << "Undo did not bring the text back";
    EXPECT_EQ(session_.program().stderrText(), "");
}

// A press outside closes the menu and does nothing else: the caret does not move there and the
// text stays.
TEST_F(ContextMenuTest, APressOutsideCloses) {
    observer().click(window_, kMemo.x + 40, kMemo.y + 8, 3);
    ASSERT_TRUE(findMenu());
    observer().click(window_, 30, 30);
    EXPECT_TRUE(menuGone()) << "a press outside left the menu open";
    observer().keyTap(XK_a);
    std::this_thread::sleep_for(150ms);
    // The keys are the memo's again.
    observer().keyTap(XK_Escape);
    EXPECT_TRUE(memoHasText());
    EXPECT_EQ(session_.program().stderrText(), "");
}

}  // namespace
}  // namespace e2e
