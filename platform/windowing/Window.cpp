/*
 * Keeps the part of a window that needs no window system: the registry of live windows and the
 * rectangles waiting to be painted. The constructor enters a window in the registry and the
 * destructor takes it out, so Find and All see only windows that exist. Damage passes through
 * Invalidate, which cuts it to the size in place_ and merges what is contained, and leaves through
 * TakePaintRegion, which empties the list.
 */
#include "windowing/Window.h"

#include <algorithm>

namespace platform::windowing {

namespace {
// Never destroyed: windows of forms that outlive main() (a start-up that failed leaves them to the
// application's own destruction at exit) still take themselves out of it.
std::vector<TNativeWindow*>& Registry() {
    static auto* const windows = new std::vector<TNativeWindow*>;
    return *windows;
}

TBounds Clipped(TBounds r, int width, int height) {
    // Both far edges are worked out before left and top move, or the size would be wrong: {-5, 10,
    // 20, 20} in a 100 by 25 window gives right 15 and bottom 25, hence {0, 10, 15, 15}. A
    // rectangle wholly outside comes back with a width or height of 0.
    const int right = std::min(r.left + r.width, width);
    const int bottom = std::min(r.top + r.height, height);
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    return {r.left, r.top, std::max(0, right - r.left), std::max(0, bottom - r.top)};
}

bool Contains(const TBounds& outer, const TBounds& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.left + inner.width <= outer.left + outer.width &&
           inner.top + inner.height <= outer.top + outer.height;
}
}  // namespace

TNativeWindow::TNativeWindow(TWindowClient& client, const TOptions& options)
    : client_(client), topLevel_(options.parent == nullptr), popup_(options.popup && options.parent == nullptr) {
    const TBounds& b = options.bounds;
    place_ = {b.left, b.top, std::max(1, b.width), std::max(1, b.height)};
    Registry().push_back(this);
}

TNativeWindow::~TNativeWindow() { std::erase(Registry(), this); }

std::vector<TBounds> TNativeWindow::TakePaintRegion() {
    std::vector<TBounds> region;
    region.swap(paintRegion_);
    return region;
}

bool TNativeWindow::WholeWindowPending() const {
    // The rectangles' extent: the controls' windows take their places out of an exposure.
    if (paintRegion_.empty()) return false;
    // Starts inside out, so that the first rectangle sets all four edges.
    int left = place_.width, top = place_.height, right = 0, bottom = 0;
    for (const TBounds& r : paintRegion_) {
        left = std::min(left, r.left);
        top = std::min(top, r.top);
        right = std::max(right, r.left + r.width);
        bottom = std::max(bottom, r.top + r.height);
    }
    return left <= 0 && top <= 0 && right >= place_.width && bottom >= place_.height;
}

void TNativeWindow::Invalidate(const TBounds& rect) {
    const TBounds r = Clipped(rect, place_.width, place_.height);
    if (r.width <= 0 || r.height <= 0) return;
    for (const TBounds& have : paintRegion_)
        if (Contains(have, r)) return;
    // Reached only when no kept rectangle covers r; those that r covers would be painted twice.
    std::erase_if(paintRegion_, [&](const TBounds& have) { return Contains(r, have); });
    paintRegion_.push_back(r);
}

void TNativeWindow::ClipPaintRegion() {
    std::vector<TBounds> kept;
    for (const TBounds& r : paintRegion_) {
        const TBounds c = Clipped(r, place_.width, place_.height);
        if (c.width > 0 && c.height > 0) kept.push_back(c);
    }
    paintRegion_.swap(kept);
}

TNativeWindow* TNativeWindow::Find(TWindowId id) {
    for (TNativeWindow* window : Registry())
        if (window->id_ == id) return window;
    return nullptr;
}

std::vector<TNativeWindow*> TNativeWindow::All() {
    std::vector<TNativeWindow*> all;
    for (TNativeWindow* window : Registry())
        if (window->topLevel_) all.push_back(window);
    for (TNativeWindow* window : Registry())
        if (!window->topLevel_) all.push_back(window);
    return all;
}

}  // namespace platform::windowing
