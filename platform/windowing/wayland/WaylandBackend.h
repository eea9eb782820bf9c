#pragma once
// The Wayland backend: the window system's interface (Backend.h) on the one connection to the
// compositor (Connection.h). X's calls have their neutral answers here: no frames to judge (the
// compositor places windows, its configure gives the size), no root window, no startup
// notification; "the root" of the program's coordinates is each top-level's own.

#include "windowing/Backend.h"

namespace platform::windowing::wayland {

class TWaylandBackend final : public TBackend {
public:
    void Open() override;
    bool IsOpen() const override;
    // 96 dpi in the pixels the program draws in (DrawingScale): a scale of 2 is 192, 1.5 is 144.
    int DesktopDpi() override;
    int CanvasScale120() override;
    // The first output's size at (0, 0), both: a client sees no other coordinates.
    TBounds PrimaryMonitor() override;
    TBounds ScreenArea() override { return PrimaryMonitor(); }
    void EndStartup() override {}
    const TWindowManagerInfo& WindowManager() override;
    bool ManagerMayAnswerFrameRequests() override { return false; }
    bool FramesToJudge() const override { return false; }
    // Commits what each window drew since its last commit, then sends what is buffered.
    void Flush() override;
    void Sync() override;
    bool EventsPending() override;
    int FileDescriptor() override;

    bool HandleArrivedEvents(const std::function<void(const std::function<void()>& handle)>& guard) override;

    std::unique_ptr<TNativeWindow> CreateWindow(TWindowClient& client, const TNativeWindow::TOptions& options) override;
    std::unique_ptr<TPainter> CreatePainter(TNativeWindow& window) override;

    void SetPointerShape(TWindowId window, TPointerShape shape) override;
    void SetPointerHidden(bool hidden) override;
    bool PointerHidden() override;

    void OwnSelection(TSelection selection, TWindowId window, std::string utf8, std::uint32_t time) override;
    void DisownSelection(TSelection selection, std::uint32_t time) override;
    bool OwnsSelection(TSelection selection) override;
    bool SelectionHasOwner(TSelection selection) override;
    void RequestSelection(TSelection selection, TWindowId window, std::uint32_t time,
                          std::function<void(std::string utf8)> done) override;
    std::optional<std::chrono::steady_clock::time_point> NextTransferDeadline() override;
    void CheckTransferDeadlines() override;
    // Every surface takes drops of text (WaylandSelections.cpp).
    void AcceptDrops(TWindowId /*topLevel*/) override {}

    void RequestFrameExtents(TWindowId /*window*/) override {}
    std::optional<TFrameExtents> ReadFrameExtents(TWindowId /*window*/) override { return std::nullopt; }
    std::optional<TFrameExtents> ExtentsFromFrameWindow(TWindowId /*window*/) override { return TFrameExtents{}; }
    std::optional<bool> ReadWmStateIconic(TWindowId /*window*/) override { return std::nullopt; }
    std::optional<TBounds> ClientOnRoot(TWindowId /*window*/) override { return std::nullopt; }

    std::unique_ptr<TRootTextQuery::TPending> AskRootText(const char* /*name*/) override { return nullptr; }

    void TakeStartupId() override {}
    const std::string& StartupId() override { return startupId_; }
    void EndLaunch() override {}
    // The keyboard comes with the seat, bound when the connection opens.
    void StartKeyboard() override {}

private:
    std::string startupId_;
};

}  // namespace platform::windowing::wayland
