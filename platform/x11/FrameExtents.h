#pragma once
// The frame that the window manager puts around a top-level window: asked for before the window
// is mapped, and learnt for certain once it is.

#include <functional>
#include <memory>
#include <optional>

#include "graphics/Geometry.h"

namespace platform::x11 {



struct TFrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
    friend bool operator==(const TFrameExtents&, const TFrameExtents&) = default;
};

// Extents as another client stated them (left, right, top, bottom), if a frame could look like
// that on a monitor of that size: no side negative, and the frame leaves some client area.
// Anything else is taken as not stated at all.
std::optional<TFrameExtents> PlausibleFrameExtents(long left, long right, long top, long bottom, const TBounds& monitor);

// The frame that the window manager will put around a normal top-level window, asked for before
// the window is mapped; zeros when no window manager runs, it does not answer in time, or its
// answer is absurd.
TFrameExtents RequestFrameExtents();

// Waits, while the loop runs, for the frame around a mapped top-level window of FLTK's to be
// known: from _NET_FRAME_EXTENTS once the window manager sets it, or, where the manager does not
// state frames, from the frame window it reparented the window into; none where nothing
// reparented the window by the time it is mapped. Calls `known` once, then watches no more. Ends
// its watch when destroyed. Made right after the window, before any of its events is handled.
class TFrameWatch {
public:
    TFrameWatch(unsigned long xid, std::function<void(const TFrameExtents&)> known);
    ~TFrameWatch();
    TFrameWatch(const TFrameWatch&) = delete;
    TFrameWatch& operator=(const TFrameWatch&) = delete;

private:
    static int Handle(void* event, void* self);
    void Report(const TFrameExtents& extents);

    unsigned long xid_;
    std::function<void(const TFrameExtents&)> known_;
    bool reported_ = false;
    bool reparented_ = false;  // into a window other than the root, by the window manager
};

}  // namespace platform::x11
