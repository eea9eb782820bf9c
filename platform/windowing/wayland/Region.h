/*
 * Holds one pixman region by value and ties its life to the object: constructors initialise it,
 * the destructor frees it, and in between the set operations rewrite it in place. Overloads taking
 * a rectangle build a temporary region and use the region form.
 */
#pragma once
// A set of pixels as pixman keeps it (y-x banded rectangles), owned and copyable, for the
// windows' visible areas, clips and damage of the Wayland backend.

#include <pixman.h>

#include <vector>

#include "graphics/Geometry.h"

namespace platform::windowing::wayland {

class TRegion {
public:
    TRegion() { pixman_region32_init(&region_); }
    explicit TRegion(const TBounds& rect);
    explicit TRegion(const std::vector<TBounds>& rects);
    ~TRegion() { pixman_region32_fini(&region_); }
    // Declaring the copy leaves the class without a move, so std::move on a region copies too.
    TRegion(const TRegion& other);
    TRegion& operator=(const TRegion& other);

    bool Empty() const { return !pixman_region32_not_empty(&region_); }
    bool Contains(int x, int y) const;
    void Clear() { pixman_region32_clear(&region_); }
    TRegion& Add(const TRegion& other);
    TRegion& Add(const TBounds& rect);
    TRegion& Intersect(const TRegion& other);
    TRegion& Intersect(const TBounds& rect);
    TRegion& Subtract(const TRegion& other);
    TRegion& Subtract(const TBounds& rect) { return Subtract(TRegion(rect)); }
    TRegion& Translate(int dx, int dy);
    std::vector<TBounds> Rectangles() const;
    TBounds Extents() const;
    long long Area() const;

    // The pointer is into this object: it ends with it, and the caller must not finish the region.
    pixman_region32_t* Raw() { return &region_; }
    const pixman_region32_t* Raw() const { return &region_; }

    // Compares the pixels covered, not how the region was built up.
    friend bool operator==(const TRegion& a, const TRegion& b) {
        return pixman_region32_equal(const_cast<pixman_region32_t*>(&a.region_),
                                     const_cast<pixman_region32_t*>(&b.region_)) != 0;
    }

private:
    pixman_region32_t region_;
};

}  // namespace platform::windowing::wayland
