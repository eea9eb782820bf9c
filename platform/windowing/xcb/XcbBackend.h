/*
 * Declares the X11 form of TBackend as a class without fields, so what its calls change is kept
 * elsewhere. Windows and painters are handed over as objects the caller owns, while the pointer,
 * selection and frame calls name a window by its TWindowId. Reads that may find nothing return an
 * optional, and the text of a requested selection comes through a callback.
 */
#pragma once
// The X11 backend: the window system's interface (Backend.h) on the one connection (TDisplay).
// Each method is defined in the file of its concern (Pointer.cpp, Selections.cpp, ...); the ones
// that are a call of the connection's in XcbBackend.cpp.

#include <memory>

#include "windowing/Backend.h"

namespace platform::windowing {

class TXcbBackend final : public TBackend {
public:
    void Open() override;
    bool IsOpen() const override;
    int DesktopDpi() override;
    TBounds PrimaryMonitor() override;
    TBounds ScreenArea() override;
    void EndStartup() override;
    const TWindowManagerInfo& WindowManager() override;
    bool ManagerMayAnswerFrameRequests() override;
    bool FramesToJudge() const override { return true; }
    void Flush() override;
    void Sync() override;
    bool EventsPending() override;
    int FileDescriptor() override;

    // guard receives the handling as a function, so the caller can run it inside something of its
    // own, such as a try block.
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
    // The text arrives through done, so whatever done refers to must still exist when it is
    // called.
    void RequestSelection(TSelection selection, TWindowId window, std::uint32_t time,
                          std::function<void(std::string utf8)> done) override;
    std::optional<std::chrono::steady_clock::time_point> NextTransferDeadline() override;
    void CheckTransferDeadlines() override;
    void AcceptDrops(TWindowId topLevel) override;

    void RequestFrameExtents(TWindowId window) override;
    std::optional<TFrameExtents> ReadFrameExtents(TWindowId window) override;
    std::optional<TFrameExtents> ExtentsFromFrameWindow(TWindowId window) override;
    // Test for a value before reading it: an optional that holds false still counts as true in a
    // condition.
    std::optional<bool> ReadWmStateIconic(TWindowId window) override;
    std::optional<TBounds> ClientOnRoot(TWindowId window) override;

    std::unique_ptr<TRootTextQuery::TPending> AskRootText(const char* name) override;

    void TakeStartupId() override;
    const std::string& StartupId() override;
    void EndLaunch() override;
    void StartKeyboard() override;
};

}  // namespace platform::windowing
