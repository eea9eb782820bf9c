// The input method server that XMODIFIERS names: nothing asked where none is named, keys typed
// as before where the named one is missing or never answers, and text committed through a real
// server (uim's XIM bridge) where it runs. Each test runs in a process of its own (the client
// is made once, at the first key).

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

#include "InputTestSupport.h"
#include "Observer.h"
#include "Process.h"
#include "TempDir.h"
#include "windowing/InputMethod.h"
#include "windowing/XcbWindow.h"

#include <xcb-imdkit/encoding.h>
#include <xcb-imdkit/imdkit.h>

// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using namespace input_tests;
namespace w = platform::windowing;

class KeyRecorder : public w::TWindowClient {
public:
    void Key(const w::TKeyInput& key) override {
        if (key.press && !key.text.empty()) typed.push_back(key.text);
    }
    void Mapped() override { mapped = true; }
    void PreeditChanged(const w::TPreedit& preedit) override { preedits.push_back(preedit); }
    std::vector<std::string> typed;
    std::vector<w::TPreedit> preedits;
    bool mapped = false;
};

// The loop's order of service, in which the event table gives the input method its events.
bool PumpWithInputMethod(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return Pump(done, timeout);
}

bool AtomExists(Peer& peer, const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        peer.c(), xcb_intern_atom(peer.c(), 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const bool exists = reply != nullptr && reply->atom != XCB_NONE;
    std::free(reply);
    return exists;
}

// The atoms an XIM client interns before it asks for any server.
const char* const kXimAtoms[] = {"XIM_SERVERS", "LOCALES", "TRANSPORT", "_XIM_PROTOCOL", "_XIM_XCONNECT"};

class InputMethodTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        OpenLibraryDisplay(server_);
        w::StartKeyboard();
    }

    // A mapped, focused top-level window of the library's.
    void ShowWindow() {
        w::TNativeWindow::TOptions options;
        options.bounds = {10, 10, 120, 80};
        window_ = std::make_unique<w::TXcbWindow>(recorder_, options);
        window_->Map();
        ASSERT_TRUE(PumpWithInputMethod([&] { return recorder_.mapped; }, 3s));
        e2e::Observer observer(server_);
        observer.focus(window_->Id());
        PumpWithInputMethod({}, 100ms);
    }

    // Taps the keys and pumps until `count` texts were typed or the time is up.
    std::vector<std::string> Type(const std::vector<e2e::KeySym>& keys, std::size_t count,
                                  std::chrono::milliseconds timeout = 3s) {
        e2e::Observer observer(server_);
        for (const e2e::KeySym key : keys) observer.keyTap(key);
        PumpWithInputMethod([&] { return recorder_.typed.size() >= count; }, timeout);
        return recorder_.typed;
    }

    e2e::XServer server_;
    KeyRecorder recorder_;
    std::unique_ptr<w::TNativeWindow> window_;
};

TEST(InputMethodName, FromXmodifiers) {
    const struct {
        const char* value;
        const char* name;
    } cases[] = {
        {nullptr, ""},          {"", ""},          {"@im=none", ""},        {"@im=", ""},
        {"@im=ibus", "ibus"},   {"@im=uim", "uim"}, {"@foo=bar@im=fcitx", "fcitx"},
        {"@im=kinput2@x=y", "kinput2"}, {"im=ibus", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(w::InputMethodName(c.value), c.name) << (c.value ? c.value : "(unset)");
}

// XMODIFIERS unset or @im=none: keys are decoded here and no XIM atom is ever interned.
class NoInputMethodNamed : public InputMethodTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoInputMethodNamed, KeysTypeAndNoServerIsAsked) {
    if (GetParam() == nullptr)
        unsetenv("XMODIFIERS");
    else
        setenv("XMODIFIERS", GetParam(), 1);
    ShowWindow();
    EXPECT_EQ(Type({XK_a, XK_b}, 2), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(w::InputMethodStarted());
    Peer peer(server_);
    for (const char* atom : kXimAtoms) EXPECT_FALSE(AtomExists(peer, atom)) << atom;
}

INSTANTIATE_TEST_SUITE_P(UnsetOrNone, NoInputMethodNamed, ::testing::Values(nullptr, "@im=none"),
                         [](const auto& p) { return p.param ? std::string("None") : std::string("Unset"); });

// A named server that is missing, or that is listed but never answers: the first key and every
// later one type at once, and nothing is printed.
enum class Missing { NoServerList, OtherServerListed, ListedButSilent };

class MissingServer : public InputMethodTest, public ::testing::WithParamInterface<Missing> {};

TEST_P(MissingServer, KeysTypeAsBeforeSilently) {
    setenv("XMODIFIERS", "@im=nonexistent", 1);
    Peer peer(server_);
    xcb_window_t owner = 0;
    if (GetParam() != Missing::NoServerList) {
        const std::string listed = GetParam() == Missing::OtherServerListed ? "@server=other" : "@server=nonexistent";
        const xcb_atom_t server = peer.Atom(listed);
        owner = peer.CreateWindow(0);
        xcb_set_selection_owner(peer.c(), owner, server, XCB_CURRENT_TIME);
        peer.Put(peer.root(), peer.Atom("XIM_SERVERS"), XCB_ATOM_ATOM, 32, &server, 1);
        peer.Sync();
    }
    ShowWindow();
    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    const auto typed = Type({XK_a, XK_b, XK_c}, 3);
    const auto took = Clock::now() - start;
    // The silent server's owner window may take a conversion request and a connection message,
    // and answers neither.
    PumpWithInputMethod({}, 300ms);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(typed, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_LT(took, 2s);
    EXPECT_TRUE(w::InputMethodStarted()) << "the first key makes the client";
    EXPECT_TRUE(AtomExists(peer, "_XIM_XCONNECT")) << "the client asked for servers";
    EXPECT_EQ(printed, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingServer,
                         ::testing::Values(Missing::NoServerList, Missing::OtherServerListed, Missing::ListedButSilent),
                         [](const auto& p) {
                             switch (p.param) {
                                 case Missing::NoServerList: return std::string("NoServerList");
                                 case Missing::OtherServerListed: return std::string("OtherServerListed");
                                 case Missing::ListedButSilent: return std::string("ListedButSilent");
                             }
                             return std::string();
                         });


// uim's XIM bridge with its Latin method, which takes Multi_key sequences in itself and sends
// every other key back. Our own Compose table is emptied, so a sequence typed here without the
// server types its keys one by one.
class RealServer : public InputMethodTest {
protected:
    void SetUp() override {
        if (access("/usr/bin/uim-xim", X_OK) != 0) GTEST_SKIP() << "uim-xim is not installed";
        dir_ = e2e::makeTempDir("im-test");
        const std::string config = dir_ + "/uim.scm";
        std::ofstream(config) << "(set! enabled-im-list '(latin direct))\n(require-module \"latin\")\n";
        std::ofstream(dir_ + "/Compose") << "# nothing composes here\n";
        setenv("XCOMPOSEFILE", (dir_ + "/Compose").c_str(), 1);
        setenv("XMODIFIERS", "@im=uim", 1);
        InputMethodTest::SetUp();
        const std::string command = "setxkbmap -display " + server_.display() + " us -option compose:ralt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        e2e::Process::Options options;
        options.argv = {"uim-xim", "--engine=latin"};
        options.setEnvironment = {{"DISPLAY", server_.display()}, {"LANG", "C.UTF-8"},
                                  {"LIBUIM_USER_SCM_FILE", config}, {"HOME", dir_}};
        options.unsetEnvironment = {"XMODIFIERS", "LC_ALL"};
        uim_ = std::make_unique<e2e::Process>(options);
        ASSERT_TRUE(WaitForServer(5s)) << "uim-xim did not list itself: " << uim_->stderrText();
    }

    bool WaitForServer(std::chrono::milliseconds timeout) {
        Peer peer(server_);
        const xcb_atom_t servers = peer.Atom("XIM_SERVERS");
        const xcb_atom_t uim = peer.Atom("@server=uim");
        for (const auto until = Clock::now() + timeout; Clock::now() < until; usleep(20000)) {
            const Peer::Property listed = peer.Get(peer.root(), servers, false);
            for (std::size_t i = 0; i + 4 <= listed.bytes.size(); i += 4) {
                xcb_atom_t atom = 0;
                std::memcpy(&atom, listed.bytes.data() + i, 4);
                if (atom == uim) return true;
            }
        }
        return false;
    }

    // The first key makes the client, which then talks to the server while keys go on.
    void Activate() {
        ShowWindow();
        Type({XK_x}, 1);
        ASSERT_TRUE(PumpWithInputMethod([&] { return w::InputMethodActive(*window_); }, 3s))
            << "no input context from uim-xim: " << uim_->stderrText();
        recorder_.typed.clear();
    }

    // uim-xim writes into its home, the folder: it ends first.
    void TearDown() override {
        uim_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::string dir_;
    std::unique_ptr<e2e::Process> uim_;
};

TEST_F(RealServer, KeysGoThroughTheServerAndComeBack) {
    Activate();
    // The server takes the sequence in and sends the plain keys back. (It commits nothing to this
    // client for the sequence; committed text is tried against the test's own server below.)
    EXPECT_EQ(Type({XK_a, XK_Multi_key, XK_plus, XK_plus, XK_b}, 2), (std::vector<std::string>{"a", "b"}))
        << uim_->stderrText();
    PumpWithInputMethod({}, 300ms);
    EXPECT_EQ(recorder_.typed, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(w::InputMethodActive(*window_));
}

TEST_F(RealServer, KeysTypeAsBeforeOnceTheServerDied) {
    Activate();
    testing::internal::CaptureStderr();
    uim_->sendSignal(SIGKILL);
    uim_->waitExit(2s);
    PumpWithInputMethod([&] { return !w::InputMethodActive(*window_); }, 2s);
    const auto typed = Type({XK_a, XK_Multi_key, XK_plus, XK_plus, XK_b}, 4);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(w::InputMethodActive(*window_));
    EXPECT_EQ(typed, (std::vector<std::string>{"a", "+", "+", "b"}));
    EXPECT_EQ(printed, "");
}

// An XIM server of the test's own, on a connection of its own and served by the test's loop.
class OwnServer {
public:
    virtual ~OwnServer() {
        if (im_ == nullptr) return;
        xcb_im_close_im(im_);
        xcb_im_destroy(im_);
    }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    void Serve() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(peer_.c())) {
            xcb_im_filter_event(im_, event);
            std::free(event);
        }
        xcb_flush(peer_.c());
    }

protected:
    explicit OwnServer(const e2e::XServer& server) : peer_(server) {}
    void Open(const char* name, std::vector<std::uint32_t> styles, std::string encoding, xcb_im_callback callback) {
        styleList_ = std::move(styles);
        styles_ = {static_cast<std::uint32_t>(styleList_.size()), styleList_.data()};
        encoding_ = std::move(encoding);
        char* names[] = {encoding_.data()};
        const xcb_im_encodings_t encodings{1, names};
        const xcb_im_trigger_keys_t none{0, nullptr};
        im_ = xcb_im_create(peer_.c(), 0, peer_.CreateWindow(0), name, XCB_IM_ALL_LOCALES, &styles_, &none, &none,
                            &encodings, 0, callback, this);
        if (im_ == nullptr || !xcb_im_open_im(im_)) throw std::runtime_error("the test's XIM server did not open");
        peer_.Sync();
    }

    Peer peer_;
    std::string encoding_;
    std::vector<std::uint32_t> styleList_;
    xcb_im_styles_t styles_{};
    xcb_im_t* im_ = nullptr;
};

// The library's loop and the server's, in turns.
bool ServeBoth(OwnServer& im, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    for (const auto until = Clock::now() + timeout; Clock::now() < until;) {
        im.Serve();
        if (PumpWithInputMethod(done, 10ms)) return true;
    }
    return done();
}

// It commits "é" for the key E in the encoding it offers, and sends every other key back.
class CommittingServer : public OwnServer {
public:
    CommittingServer(const e2e::XServer& server, const char* encoding) : OwnServer(server) {
        e2e::Observer observer(server);
        keyE_ = static_cast<xcb_keycode_t>(XKeysymToKeycode(observer.display(), XK_e));
        Open("committing", {XCB_IM_PreeditNothing | XCB_IM_StatusNothing}, encoding, Callback);
    }
    int commits = 0;

private:
    static void Callback(xcb_im_t* im, xcb_im_client_t*, xcb_im_input_context_t* ic, const xcb_im_packet_header_fr_t* hdr,
                         void*, void* arg, void* user) {
        auto& self = *static_cast<CommittingServer*>(static_cast<OwnServer*>(user));
        if (hdr->major_opcode != XCB_XIM_FORWARD_EVENT) return;
        auto* key = static_cast<xcb_key_press_event_t*>(arg);
        if (key->detail != self.keyE_) {
            xcb_im_forward_event(im, ic, key);
            return;
        }
        if ((key->response_type & 0x7f) != XCB_KEY_PRESS) return;
        const std::string text = "\xc3\xa9";  // é
        if (self.encoding_ == "COMPOUND_TEXT") {
            xcb_compound_text_init();
            std::size_t length = 0;
            char* compound = xcb_utf8_to_compound_text(text.data(), text.size(), &length);
            if (compound == nullptr) return;
            xcb_im_commit_string(im, ic, XCB_XIM_LOOKUP_CHARS, compound, static_cast<std::uint32_t>(length), 0);
            std::free(compound);
        } else {
            xcb_im_commit_string(im, ic, XCB_XIM_LOOKUP_CHARS, text.data(), static_cast<std::uint32_t>(text.size()), 0);
        }
        ++self.commits;
    }

    xcb_keycode_t keyE_ = 0;
};

class CommittedText : public InputMethodTest, public ::testing::WithParamInterface<const char*> {
protected:
    bool Serve(const std::function<bool()>& done, std::chrono::milliseconds timeout) { return ServeBoth(*im_, done, timeout); }
    std::unique_ptr<CommittingServer> im_;
};

TEST_P(CommittedText, ArrivesAsTypedTextOfTheWindow) {
    setenv("XMODIFIERS", "@im=committing", 1);
    im_ = std::make_unique<CommittingServer>(server_, GetParam());
    ShowWindow();
    e2e::Observer observer(server_);
    observer.keyTap(XK_x);
    ASSERT_TRUE(Serve([&] { return w::InputMethodActive(*window_) && !recorder_.typed.empty(); }, 3s));
    recorder_.typed.clear();
    for (const e2e::KeySym key : {XK_a, XK_e, XK_b}) observer.keyTap(key);
    Serve([&] { return recorder_.typed.size() >= 3; }, 3s);
    EXPECT_EQ(recorder_.typed, (std::vector<std::string>{"a", "\xc3\xa9", "b"}));  // é
    EXPECT_EQ(im_->commits, 1);
}

INSTANTIATE_TEST_SUITE_P(Encodings, CommittedText, ::testing::Values("COMPOUND_TEXT", "UTF8_STRING"),
                         [](const auto& p) { return std::string(p.param); });

// A server of the test's own that offers the preedit callbacks beside the root style: it sends what
// the test asks of the window's input context and keeps the spot the client names and the replies
// it gets.
class ComposingServer : public OwnServer {
public:
    explicit ComposingServer(const e2e::XServer& server) : OwnServer(server) {
        Open("composing", {XCB_IM_PreeditNothing | XCB_IM_StatusNothing, XCB_IM_PreeditCallbacks | XCB_IM_StatusNothing},
             "UTF8_STRING", Callback);
    }

    void Start() { xcb_im_preedit_start_callback(im_, ic_); }
    void Done() { xcb_im_preedit_done_callback(im_, ic_); }
    // Replaces `length` characters from `first` with the text (UTF-8 on this connection).
    void Draw(std::uint32_t caret, std::uint32_t first, std::uint32_t length, std::string text,
              std::vector<std::uint32_t> feedback = {}) {
        xcb_im_preedit_draw_fr_t frame{};
        frame.caret = caret;
        frame.chg_first = first;
        frame.chg_length = length;
        frame.status = (text.empty() ? 1u : 0u) | (feedback.empty() ? 2u : 0u);
        frame.length_of_preedit_string = static_cast<std::uint16_t>(text.size());
        frame.preedit_string = reinterpret_cast<std::uint8_t*>(text.data());
        frame.feedback_array.size = static_cast<std::uint32_t>(feedback.size());
        frame.feedback_array.items = feedback.data();
        xcb_im_preedit_draw_callback(im_, ic_, &frame);
    }
    void MoveCaret(std::uint32_t direction, std::uint32_t position) {
        xcb_im_preedit_caret_fr_t frame{};
        frame.direction = direction;
        frame.position = position;
        xcb_im_preedit_caret_callback(im_, ic_, &frame);
    }

    xcb_im_input_context_t* ic_ = nullptr;
    std::uint32_t style = 0;
    std::optional<xcb_point_t> spot;
    int startReplies = 0, caretReplies = 0;

private:
    static void Callback(xcb_im_t*, xcb_im_client_t*, xcb_im_input_context_t* ic, const xcb_im_packet_header_fr_t* hdr,
                         void*, void*, void* user) {
        auto& self = *static_cast<ComposingServer*>(static_cast<OwnServer*>(user));
        switch (hdr->major_opcode) {
            case XCB_XIM_CREATE_IC:
            case XCB_XIM_SET_IC_VALUES:
                self.ic_ = ic;
                self.style = xcb_im_input_context_get_input_style(ic);
                if (xcb_im_input_context_get_preedit_attr_mask(ic) & XCB_XIM_XNSpotLocation_MASK)
                    self.spot = xcb_im_input_context_get_preedit_attr(ic)->spot_location;
                break;
            case XCB_XIM_PREEDIT_START_REPLY: ++self.startReplies; break;
            case XCB_XIM_PREEDIT_CARET_REPLY: ++self.caretReplies; break;
            default: break;
        }
    }

};

class Composition : public InputMethodTest {
protected:
    void SetUp() override {
        setenv("XMODIFIERS", "@im=composing", 1);
        InputMethodTest::SetUp();
        im_ = std::make_unique<ComposingServer>(server_);
        ShowWindow();
        ASSERT_TRUE(Serve([&] { return w::InputMethodActive(*window_); }, 3s)) << "no input context";
    }
    bool Serve(const std::function<bool()>& done, std::chrono::milliseconds timeout) { return ServeBoth(*im_, done, timeout); }
    // What the window heard last, once it heard `count` changes in all.
    w::TPreedit Heard(std::size_t count) {
        Serve([&] { return recorder_.preedits.size() >= count; }, 3s);
        return recorder_.preedits.empty() ? w::TPreedit{"(nothing)", 0, {}} : recorder_.preedits.back();
    }
    std::unique_ptr<ComposingServer> im_;
};

// The client takes the callbacks where the server offers them, with the caret's place as the spot,
// and replies to the messages that want a reply (some servers send nothing more until then).
TEST_F(Composition, OnTheSpotWithTheCaretAsTheSpot) {
    EXPECT_EQ(im_->style, std::uint32_t{XCB_IM_PreeditCallbacks | XCB_IM_StatusNothing});
    window_->SetTextCursor({30, 20, 1, 13}, 10);
    ASSERT_TRUE(Serve([&] { return im_->spot && im_->spot->x == 30; }, 3s)) << "the spot never came";
    EXPECT_EQ(im_->spot->y, 33) << "the candidates open below the caret's foot";
    im_->Start();
    im_->MoveCaret(10, 0);
    EXPECT_TRUE(Serve([&] { return im_->startReplies == 1 && im_->caretReplies == 1; }, 3s))
        << im_->startReplies << " start, " << im_->caretReplies << " caret replies";
}

// Each draw replaces a range of characters; the window hears the whole text, its caret and its
// converted part as bytes. A server's bad numbers are clamped, its controls left out.
TEST_F(Composition, DrawsReplaceCharactersAndTheWindowHearsTheWhole) {
    const std::string ni = "\xe4\xbd\xa0", hao = "\xe5\xa5\xbd";  // 你 好
    im_->Start();
    im_->Draw(2, 0, 0, "ni");
    EXPECT_EQ(Heard(1), (w::TPreedit{"ni", 2, {}}));
    im_->Draw(5, 2, 0, "hao");
    EXPECT_EQ(Heard(2), (w::TPreedit{"nihao", 5, {}}));
    // "ni" becomes 你, marked as the part converted now (reverse), the caret after it.
    im_->Draw(1, 0, 2, ni, {XCB_XIM_REVERSE});
    EXPECT_EQ(Heard(3), (w::TPreedit{ni + "hao", 3, {{0, 3}}}));
    im_->MoveCaret(1, 0);  // back one character: before 你
    EXPECT_EQ(Heard(4), (w::TPreedit{ni + "hao", 0, {{0, 3}}}));
    // A range past the end, a caret past it, a tab and a NUL in the text.
    im_->Draw(99, 1, 1000, std::string("\t") + hao + std::string(1, '\0'));
    EXPECT_EQ(Heard(5), (w::TPreedit{ni + hao, 6, {{0, 3}}}));
    im_->Draw(0, 0, 2, "");
    EXPECT_EQ(Heard(6), (w::TPreedit{}));
    im_->Draw(1, 0, 0, "x");
    Heard(7);
    im_->Done();
    EXPECT_EQ(Heard(8), (w::TPreedit{}));
    EXPECT_EQ(recorder_.preedits.size(), 8u);
    EXPECT_TRUE(recorder_.typed.empty()) << "a composition typed something";
}

}  // namespace
