// Key decoding against the server's own keymaps: dead keys through the Compose table, a
// non-Latin layout for shortcuts, keycodes the keymap lacks.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "InputTestSupport.h"
#include "Observer.h"

// Xlib last: its macros would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace {

using namespace input_tests;
namespace w = platform::windowing;

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Compose tables follow the locale; the test program did not take one from its environment.
        setenv("LANG", "en_US.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        OpenLibraryDisplay(server_);
        w::StartKeyboard();
        window_ = LibraryWindow(XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
    }

    void SetLayout(const std::string& arguments) {
        const std::string command = "setxkbmap -display " + server_.display() + " " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // Let the map's events come in before the next key.
        Pump({}, 300ms);
    }

    // Taps the keys (through XTest, with a fresh observer that knows the current keymap) and
    // returns the decoded presses, in order, nullopt for each that typed nothing.
    std::vector<std::optional<w::TKeyInput>> Tap(const std::vector<std::pair<e2e::KeySym, unsigned>>& keys) {
        e2e::Observer observer(server_);
        observer.focus(window_);
        for (const auto& [keysym, modifiers] : keys) observer.keyTap(keysym, modifiers);
        return Presses(keys.size());
    }

    // The next `count` key presses on the window, each as DecodeKey made it.
    std::vector<std::optional<w::TKeyInput>> Presses(std::size_t count, bool countNonModifiersOnly = true) {
        std::vector<std::optional<w::TKeyInput>> presses;
        Pump([&] { return presses.size() >= count; }, 3s, [&](const xcb_generic_event_t& e) {
            const std::uint8_t type = e.response_type & 0x7f;
            if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
            const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(e);
            auto decoded = w::DecodeKey(key, type == XCB_KEY_PRESS);
            if (type != XCB_KEY_PRESS || key.event != window_) return true;
            // Modifier keys that XTest pressed around the key are not what the test counts.
            if (countNonModifiersOnly && !decoded && IsModifierKeycode(key.detail)) return true;
            presses.push_back(std::move(decoded));
            return true;
        });
        return presses;
    }

    bool IsModifierKeycode(xcb_keycode_t code) {
        e2e::Observer observer(server_);
        const KeySym keysym = XkbKeycodeToKeysym(observer.display(), code, 0, 0);
        return (keysym >= XK_Shift_L && keysym <= XK_Hyper_R) || keysym == XK_Mode_switch || keysym == XK_ISO_Level3_Shift;
    }

    e2e::XServer server_;
    xcb_window_t window_ = 0;
};

TEST_F(KeyboardTest, DeadKeysComposeWithTheNextKeyAfterTheKeymapChanged) {
    // The first key fetches the server's plain layout...
    auto presses = Tap({{XK_a, 0}});
    ASSERT_EQ(presses.size(), 1u);
    ASSERT_TRUE(presses[0]);
    EXPECT_EQ(presses[0]->text, "a");
    EXPECT_EQ(presses[0]->keysym, static_cast<std::uint32_t>(XKB_KEY_a));

    // ...and a new one is fetched after the server announced it.
    SetLayout("us -variant intl");
    presses = Tap({{XK_dead_acute, 0}, {XK_e, 0}, {XK_dead_acute, 0}, {XK_E, 0}, {XK_dead_diaeresis, 0}, {XK_u, 0}});
    ASSERT_EQ(presses.size(), 6u);
    EXPECT_FALSE(presses[0]) << "the dead key alone types nothing";
    ASSERT_TRUE(presses[1]);
    EXPECT_EQ(presses[1]->text, "\xc3\xa9");  // é
    EXPECT_EQ(presses[1]->keysym, static_cast<std::uint32_t>(XKB_KEY_eacute));
    EXPECT_FALSE(presses[2]);
    ASSERT_TRUE(presses[3]);
    EXPECT_EQ(presses[3]->text, "\xc3\x89");  // É
    EXPECT_EQ(presses[3]->modifiers, static_cast<unsigned>(w::kShiftDown));
    EXPECT_FALSE(presses[4]);
    ASSERT_TRUE(presses[5]);
    EXPECT_EQ(presses[5]->text, "\xc3\xbc");  // ü
}

TEST_F(KeyboardTest, AShortcutOnANonLatinLayoutIsItsLatinKey) {
    SetLayout("-layout us,ru");
    // Group one (us) active: the key of C types c.
    auto presses = Tap({{XK_c, 0}});
    ASSERT_EQ(presses.size(), 1u);
    ASSERT_TRUE(presses[0]);
    EXPECT_EQ(presses[0]->text, "c");
    EXPECT_EQ(presses[0]->latinKeysym, static_cast<std::uint32_t>(XKB_KEY_c));

    // The Russian group locked, as a layout switch does: the state event moves the decoding.
    {
        e2e::Observer observer(server_);
        ASSERT_TRUE(XkbLockGroup(observer.display(), XkbUseCoreKbd, 1));
        XSync(observer.display(), False);
    }
    Pump({}, 300ms);
    presses = Tap({{XK_c, 0}, {XK_c, e2e::kControl}, {XK_c, e2e::kShift}, {XK_F5, 0}});
    ASSERT_EQ(presses.size(), 4u);
    ASSERT_TRUE(presses[0]);
    EXPECT_EQ(presses[0]->keysym, static_cast<std::uint32_t>(XKB_KEY_Cyrillic_es));
    EXPECT_EQ(presses[0]->text, "\xd1\x81");  // с
    EXPECT_EQ(presses[0]->latinKeysym, static_cast<std::uint32_t>(XKB_KEY_c));
    ASSERT_TRUE(presses[1]);
    EXPECT_EQ(presses[1]->latinKeysym, static_cast<std::uint32_t>(XKB_KEY_c));
    EXPECT_EQ(presses[1]->modifiers, static_cast<unsigned>(w::kControlDown));
    EXPECT_EQ(presses[1]->text, "") << "a control character is no text";
    ASSERT_TRUE(presses[2]);
    EXPECT_EQ(presses[2]->keysym, static_cast<std::uint32_t>(XKB_KEY_Cyrillic_ES));
    EXPECT_EQ(presses[2]->latinKeysym, static_cast<std::uint32_t>(XKB_KEY_C));
    ASSERT_TRUE(presses[3]);
    EXPECT_EQ(presses[3]->keysym, static_cast<std::uint32_t>(XKB_KEY_F5));
    EXPECT_EQ(presses[3]->latinKeysym, static_cast<std::uint32_t>(XKB_KEY_F5));
    EXPECT_EQ(presses[3]->text, "");
}

TEST_F(KeyboardTest, KeycodesTheKeymapLacksTypeNothing) {
    // A real key first, so that the keymap is there when the strange ones come.
    auto presses = Tap({{XK_b, 0}});
    ASSERT_EQ(presses.size(), 1u);
    ASSERT_TRUE(presses[0]);
    EXPECT_EQ(presses[0]->text, "b");

    Peer peer(server_);
    auto send = [&](xcb_keycode_t code) {
        xcb_key_press_event_t key{};
        key.response_type = XCB_KEY_PRESS;
        key.detail = code;
        key.event = window_;
        key.root = peer.root();
        key.same_screen = 1;
        peer.Send(window_, key);
    };
    // Below the keymap's range; and the last keycode, which the server's keymap gives a key
    // that types nothing.
    send(0);
    send(255);
    presses = Presses(2, false);
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_FALSE(presses[0]);
    if (presses[1]) {
        EXPECT_EQ(presses[1]->text, "");
    }

    // The last keycode emptied: now the keymap lacks it.
    const std::string command = "xmodmap -display " + server_.display() + " -e 'keycode 255 ='";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Pump({}, 300ms);
    send(255);
    presses = Presses(1, false);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_FALSE(presses[0]);
}

TEST(Modifiers, CoreStateBits) {
    EXPECT_EQ(w::ModifiersOf(0), 0u);
    EXPECT_EQ(w::ModifiersOf(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK), static_cast<unsigned>(w::kShiftDown));
    EXPECT_EQ(w::ModifiersOf(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2),
              static_cast<unsigned>(w::kControlDown | w::kAltDown));
}

}  // namespace
