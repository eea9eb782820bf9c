// How a form is shown on a backend that says whether frames can be judged: where they can (X),
// the window goes to 1x1 and back before its mapping, for the manager's notice; where they cannot
// (a compositor that places windows and gives the size in its first configure), it asks its size
// once and maps at once, and the configured size stands, with no frame measured.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/Application.h"
#include "forms/Form.h"
#include "windowing/Backend.h"
#include "windowing/Painter.h"

namespace {

using namespace platform;
namespace w = platform::windowing;

// What the form asked of its window, in order.
struct TCalls {
    // Places asked of the top-level window only, oldest first. Configure adds nothing here, so a
    // place given by the compositor is never mistaken for one the form asked for.
    std::vector<TBounds> moves;
    int maps = 0;
    // One tally for four backend calls: RequestFrameExtents, ReadFrameExtents,
    // ExtentsFromFrameWindow and ClientOnRoot. Zero therefore means that none of them was made.
    int framesAsked = 0;
};

// A window without a display: it records what is asked of it and answers nothing by itself. The
// answer to a MoveResize comes only when a test calls Configure.
class TFakeWindow final : public w::TNativeWindow {
public:
    TFakeWindow(w::TWindowClient& client, const TOptions& options, TCalls& calls) : TNativeWindow(client, options), calls_(calls) {
        // The counter is shared by all tests in the process and starts at 1, so no fake window
        // gets the 0 that FrameWindow returns.
        static w::TWindowId next = 1;
        id_ = next++;
    }
    void SetTitle(const std::string&, const std::string&) override {}
    void SetClass(const std::string&, const std::string&) override {}
    void SetIcon(const std::vector<std::uint32_t>&) override {}
    void SetTransientFor(const TNativeWindow&) override {}
    void SetDialog() override {}
    void SetPlacementHints(const TBounds&, w::TGravity) override {}
    // Windows with a parent are left out, so the count speaks for the form's own window alone.
    void Map() override { calls_.maps += topLevel_ ? 1 : 0; }
    void Unmap() override {}
    void Raise() override {}
    void MoveResize(const TBounds& place) override {
        if (topLevel_) calls_.moves.push_back(place);
        // Every request leaves the place unanswered, for child windows too, until Configure sets
        // the flag again.
        answered_ = false;
    }
    bool PlaceAnswered() const override { return answered_; }
    void SetBackground(TRgb) override {}
    void GrabInput(std::uint32_t) override {}
    void ReleaseInput(std::uint32_t) override {}
    std::optional<TBounds> ToRoot(int, int) const override { return std::nullopt; }
    int BorderWidth() const override { return 0; }
    w::TWindowId FrameWindow() const override { return 0; }

    // The compositor's first configure, then the surface shown and exposed whole.
    void Configure(int width, int height) {
        // The new place and the answered flag are set before the client is told, so a client that
        // looks at its window from inside Configured finds both up to date. Likewise mapped_ is
        // set before Mapped, and the whole area is invalid before Exposed.
        place_ = {0, 0, width, height};
        ClipPaintRegion();
        answered_ = true;
        client_.Configured(place_);
        mapped_ = true;
        client_.Mapped();
        Invalidate({0, 0, width, height});
        client_.Exposed();
    }

private:
    TCalls& calls_;
    // True at first: with no MoveResize made yet, no answer is outstanding.
    bool answered_ = true;
};

class TFakePainter final : public w::TPainter {
public:
    void SetClip(const std::optional<std::vector<TBounds>>&) override {}
    void FillRects(const std::vector<TBounds>&, TRgb) override {}
    void DrawGlyphs(int, int, const fonts::TGlyphRun&, TRgb) override {}
};

class TFakeBackend final : public w::TBackend {
public:
    TFakeBackend(bool framesToJudge, TCalls& calls) : framesToJudge_(framesToJudge), calls_(calls) {}
    void Open() override { open_ = true; }
    bool IsOpen() const override { return open_; }
    int DesktopDpi() override { return 96; }
    TBounds PrimaryMonitor() override { return {0, 0, 1024, 768}; }
    TBounds ScreenArea() override { return {0, 0, 1024, 768}; }
    void EndStartup() override {}
    const w::TWindowManagerInfo& WindowManager() override { return manager_; }
    bool ManagerMayAnswerFrameRequests() override { return false; }
    bool FramesToJudge() const override { return framesToJudge_; }
    void Flush() override {}
    void Sync() override {}
    bool EventsPending() override { return false; }
    int FileDescriptor() override { return -1; }
    bool HandleArrivedEvents(const std::function<void(const std::function<void()>&)>&) override { return false; }
    std::unique_ptr<w::TNativeWindow> CreateWindow(w::TWindowClient& client, const w::TNativeWindow::TOptions& options) override {
        auto window = std::make_unique<TFakeWindow>(client, options, calls_);
        // Only a window without a parent is remembered, and a later one replaces it. The caller
        // owns the window, so this pointer is good only as long as the form keeps it.
        if (!options.parent) topLevel = window.get();
        return window;
    }
    std::unique_ptr<w::TPainter> CreatePainter(w::TNativeWindow&) override { return std::make_unique<TFakePainter>(); }
    void SetPointerShape(w::TWindowId, w::TPointerShape) override {}
    void SetPointerHidden(bool) override {}
    bool PointerHidden() override { return false; }
    void OwnSelection(w::TSelection, w::TWindowId, std::string, std::uint32_t) override {}
    void DisownSelection(w::TSelection, std::uint32_t) override {}
    bool OwnsSelection(w::TSelection) override { return false; }
    bool SelectionHasOwner(w::TSelection) override { return false; }
    void RequestSelection(w::TSelection, w::TWindowId, std::uint32_t, std::function<void(std::string)>) override {}
    std::optional<std::chrono::steady_clock::time_point> NextTransferDeadline() override { return std::nullopt; }
    void CheckTransferDeadlines() override {}
    void AcceptDrops(w::TWindowId) override {}
    void RequestFrameExtents(w::TWindowId) override { ++calls_.framesAsked; }
    std::optional<w::TFrameExtents> ReadFrameExtents(w::TWindowId) override {
        ++calls_.framesAsked;
        return std::nullopt;
    }
    std::optional<w::TFrameExtents> ExtentsFromFrameWindow(w::TWindowId) override {
        ++calls_.framesAsked;
        // Unlike the two readers that return nullopt, this one gives an answer, so a form that
        // calls it is noticed only through the count.
        return w::TFrameExtents{};
    }
    std::optional<bool> ReadWmStateIconic(w::TWindowId) override { return std::nullopt; }
    std::optional<TBounds> ClientOnRoot(w::TWindowId) override {
        ++calls_.framesAsked;
        return std::nullopt;
    }
    std::unique_ptr<w::TRootTextQuery::TPending> AskRootText(const char*) override { return nullptr; }
    void TakeStartupId() override {}
    const std::string& StartupId() override { return startupId_; }
    void EndLaunch() override {}
    void StartKeyboard() override {}

    TFakeWindow* topLevel = nullptr;

private:
    bool framesToJudge_;
    TCalls& calls_;
    bool open_ = false;
    // A compositor: something places the windows, and it answers no frame request.
    w::TWindowManagerInfo manager_{true, false, false};
    std::string startupId_;
};

// Puts a fake backend in place for one test and shows a form on it. Use must come before
// ShownForm, because the form's windows are to come from the fake.
class FormOnABackend : public ::testing::Test {
protected:
    void Use(bool framesToJudge) {
        auto backend = std::make_unique<TFakeBackend>(framesToJudge, calls_);
        // The plain pointer is taken before the move, which leaves the local one empty. Call Use
        // once per test: a second call would overwrite previous_, which holds the backend to put
        // back.
        backend_ = backend.get();
        previous_ = w::ReplaceBackendForTests(std::move(backend));
    }
    void TearDown() override {
        // The form goes first, while the backend that made its windows still exists; putting the
        // previous one back destroys the fake.
        form_.reset();
        if (previous_) w::ReplaceBackendForTests(std::move(previous_));
    }
    TForm& ShownForm() {
        form_ = std::make_unique<TForm>(nullptr);
        // The place is set before Show, so the first request already carries 400x300.
        form_->Left = 10;
        form_->Top = 20;
        form_->Width = 400;
        form_->Height = 300;
        form_->Show();
        return *form_;
    }

    // Declared first and so destroyed last: the fake backend and its windows hold references to
    // it.
    TCalls calls_;
    TFakeBackend* backend_ = nullptr;
    std::unique_ptr<w::TBackend> previous_;
    std::unique_ptr<TForm> form_;
};

// The single move is 400x300, and the one mapping comes while that move is still unanswered.
// Painting waits for Configure(800, 600), after which the counts must still be one move and no
// frame request.
TEST_F(FormOnABackend, WithoutFramesToJudgeItAsksItsSizeOnceAndMapsAtOnce) {
    Use(false);
    TForm& form = ShownForm();
    // Stops the test here if no top-level window was made, since the pointer is followed below.
    ASSERT_NE(backend_->topLevel, nullptr);
    ASSERT_EQ(calls_.moves.size(), 1u);
    EXPECT_EQ(calls_.moves[0].width, 400);
    EXPECT_EQ(calls_.moves[0].height, 300);
    EXPECT_EQ(calls_.maps, 1) << "mapped before any answer";
    EXPECT_FALSE(form.WantsPaint());
    // The compositor gives another size: it stands, and the form paints at it at once.
    backend_->topLevel->Configure(800, 600);
    EXPECT_TRUE(form.WantsPaint());
    EXPECT_EQ(calls_.moves.size(), 1u) << "no correction of the place";
    EXPECT_EQ(calls_.framesAsked, 0) << "no frame asked for or measured";
}

// The moves are 1x1, then 400x300. The test never calls Configure, so the last move stays
// unanswered and the count of mappings must still be 0 after Show returns.
TEST_F(FormOnABackend, WithFramesToJudgeTheMappingWaitsForTheManagersAnswer) {
    Use(true);
    ShownForm();
    // An assertion that ends the test, because both entries are read by index below.
    ASSERT_EQ(calls_.moves.size(), 2u);
    EXPECT_EQ(calls_.moves[0].width, 1);
    EXPECT_EQ(calls_.moves[0].height, 1);
    EXPECT_EQ(calls_.moves[1].width, 400);
    EXPECT_EQ(calls_.maps, 0) << "a manager runs: the mapping waits for its notice of the place";
}

}  // namespace
