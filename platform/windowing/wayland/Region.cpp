/*
 * Wraps pixman's region calls in value semantics, converting between rectangles given as place and
 * size and pixman's corner boxes. The constructors pass input through BoxOf, which keeps corners
 * in range, and drop what has no area. The set operations change the region in place and return
 * it, so calls can be chained.
 */
#include "windowing/Region.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace platform::windowing::wayland {

namespace {
// pixman keeps 32-bit corners; a rectangle that would overflow is cut to what can be said.
pixman_box32_t BoxOf(const TBounds& r) {
    // Added in 64 bits, since the int sum could overflow: left 2147483000 with width 1000 ends at
    // 2147483647, leaving 647 pixels. A negative width counts as 0.
    const long long right = std::min<long long>(static_cast<long long>(r.left) + std::max(r.width, 0), INT_MAX);
    const long long bottom = std::min<long long>(static_cast<long long>(r.top) + std::max(r.height, 0), INT_MAX);
    return {r.left, r.top, static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
}
}  // namespace

TRegion::TRegion(const TBounds& rect) {
    const pixman_box32_t box = BoxOf(rect);
    if (box.x2 > box.x1 && box.y2 > box.y1)
        pixman_region32_init_rect(&region_, box.x1, box.y1, static_cast<unsigned>(box.x2 - box.x1),
                                  static_cast<unsigned>(box.y2 - box.y1));
    else
        pixman_region32_init(&region_);
}

TRegion::TRegion(const std::vector<TBounds>& rects) {
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(rects.size());
    for (const TBounds& r : rects) {
        const pixman_box32_t box = BoxOf(r);
        // Empty boxes are left out; overlapping ones may stay, as pixman merges them into one set.
        if (box.x2 > box.x1 && box.y2 > box.y1) boxes.push_back(box);
    }
    pixman_region32_init_rects(&region_, boxes.data(), static_cast<int>(boxes.size()));
}

TRegion::TRegion(const TRegion& other) {
    // The copy looks at what its destination already holds, so that must be a valid region first.
    pixman_region32_init(&region_);
    pixman_region32_copy(&region_, const_cast<pixman_region32_t*>(&other.region_));
}

TRegion& TRegion::operator=(const TRegion& other) {
    if (this != &other) pixman_region32_copy(&region_, const_cast<pixman_region32_t*>(&other.region_));
    return *this;
}

bool TRegion::Contains(int x, int y) const {
    return pixman_region32_contains_point(const_cast<pixman_region32_t*>(&region_), x, y, nullptr) != 0;
}

TRegion& TRegion::Add(const TRegion& other) {
    pixman_region32_union(&region_, &region_, const_cast<pixman_region32_t*>(&other.region_));
    return *this;
}

TRegion& TRegion::Add(const TBounds& rect) { return Add(TRegion(rect)); }

TRegion& TRegion::Intersect(const TRegion& other) {
    pixman_region32_intersect(&region_, &region_, const_cast<pixman_region32_t*>(&other.region_));
    return *this;
}

TRegion& TRegion::Intersect(const TBounds& rect) { return Intersect(TRegion(rect)); }

TRegion& TRegion::Subtract(const TRegion& other) {
    pixman_region32_subtract(&region_, &region_, const_cast<pixman_region32_t*>(&other.region_));
    return *this;
}

TRegion& TRegion::Translate(int dx, int dy) {
    pixman_region32_translate(&region_, dx, dy);
    return *this;
}

std::vector<TBounds> TRegion::Rectangles() const {
    int count = 0;
    // The array still belongs to the region, hence the copy into `out`. Right and bottom corners
    // are exclusive: x1 = 10, x2 = 14 is a width of 4.
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&region_), &count);
    std::vector<TBounds> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out.push_back({boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1});
    return out;
}

TBounds TRegion::Extents() const {
    // An empty region answers all zeros, whatever place it was emptied at.
    if (Empty()) return {0, 0, 0, 0};
    const pixman_box32_t* e = pixman_region32_extents(const_cast<pixman_region32_t*>(&region_));
    return {e->x1, e->y1, e->x2 - e->x1, e->y2 - e->y1};
}

long long TRegion::Area() const {
    long long area = 0;
    // The rectangles never overlap, so their areas simply add up. The product is widened first:
    // 100000 by 100000 would not fit an int.
    for (const TBounds& r : Rectangles()) area += static_cast<long long>(r.width) * r.height;
    return area;
}

}  // namespace platform::windowing::wayland
