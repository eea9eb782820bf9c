#pragma once
// The windows of one top-level surface. Wayland has one surface for a top-level; its child windows
// (the controls) are regions of that surface's picture, kept here with the rules the forms rely
// on from X: a window's own area excludes its mapped children and the mapped siblings above it
// (so its painter never draws over them); whatever a change makes newly visible of a window is
// exposed to that window, and a window that moved is exposed whole, since the picture does not
// move with it; the pointer's window is the deepest mapped one under it.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "graphics/Geometry.h"
#include "windowing/Region.h"

namespace platform::windowing::wayland {

class TWindowTree {
public:
    using TNodeId = std::uint32_t;

    // The tree's root is the top-level window itself, unmapped until shown.
    TWindowTree(TNodeId root, int width, int height);

    TNodeId Root() const { return root_; }
    bool Has(TNodeId id) const { return nodes_.contains(id); }
    // A new window, unmapped, above its siblings; `place` in the parent's coordinates.
    void Add(TNodeId id, TNodeId parent, const TBounds& place);
    // The window and its descendants.
    void Remove(TNodeId id);
    void SetMapped(TNodeId id, bool mapped);
    // Children: the place in the parent. The root: its size alone (its position is the
    // compositor's).
    void MoveResize(TNodeId id, const TBounds& place);
    void Raise(TNodeId id);

    TBounds Place(TNodeId id) const;
    bool Viewable(TNodeId id) const;
    // Where the window's (0, 0) is on the surface.
    std::pair<int, int> Origin(TNodeId id) const;
    // The window's own visible pixels, on the surface.
    TRegion VisibleOnSurface(TNodeId id) const;
    // The deepest viewable window under the surface's point, with the point in its coordinates.
    struct THit {
        TNodeId id;
        int x, y;
    };
    std::optional<THit> At(int x, int y) const;

    // What the changes since the last call exposed, each window's in its own coordinates, in the
    // order the windows were added.
    std::vector<std::pair<TNodeId, TRegion>> TakeExposures();

private:
    struct TNode {
        TNodeId parent = 0;
        TBounds place{};
        bool mapped = false;
        std::vector<TNodeId> children;  // bottom to top
        std::uint64_t order = 0;         // of creation
    };
    // The area of the window that is not under any sibling above it or above an ancestor's,
    // its children included, on the surface.
    TRegion Inclusive(TNodeId id) const;
    TBounds OnSurface(TNodeId id) const;
    struct TSnapshot {
        TRegion visible;
        std::pair<int, int> origin;
    };
    std::map<TNodeId, TSnapshot> Snapshot() const;
    // Records what became visible between the snapshot and now.
    void Expose(const std::map<TNodeId, TSnapshot>& before);
    void AddExposure(TNodeId id, const TRegion& region);

    TNodeId root_;
    std::map<TNodeId, TNode> nodes_;
    std::uint64_t nextOrder_ = 0;
    std::map<TNodeId, TRegion> exposures_;
};

}  // namespace platform::windowing::wayland
