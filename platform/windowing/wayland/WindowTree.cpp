/*
 * Keeps a tree of rectangular windows within one surface and works out which parts of them need
 * redrawing after a change. Removing, mapping, moving and raising share one order: Snapshot
 * records visible regions and origins, the tree is altered, then Expose compares old with new.
 * What has become visible gathers in exposures_, in the coordinates of the window concerned, until
 * TakeExposures empties it. Children are listed from bottom to top, which both the visibility sums
 * and the hit test in At rely on.
 */
#include "windowing/WindowTree.h"

#include <algorithm>

namespace platform::windowing::wayland {

TWindowTree::TWindowTree(TNodeId root, int width, int height) : root_(root) {
    nodes_[root].place = {0, 0, width, height};
    nodes_[root].order = nextOrder_++;
}

void TWindowTree::Add(TNodeId id, TNodeId parent, const TBounds& place) {
    if (nodes_.contains(id) || !nodes_.contains(parent)) return;
    TNode node;
    node.parent = parent;
    node.place = place;
    node.order = nextOrder_++;
    nodes_[id] = node;
    nodes_[parent].children.push_back(id);
}

void TWindowTree::Remove(TNodeId id) {
    if (id == root_ || !nodes_.contains(id)) return;
    const auto before = Snapshot();
    std::vector<TNodeId> gone{id};
    // Walked by index because gone grows on the way; this gathers descendants at any depth.
    for (std::size_t i = 0; i < gone.size(); ++i)
        for (TNodeId child : nodes_[gone[i]].children) gone.push_back(child);
    // Has to come before the erasing below, since the parent is read from the node itself.
    std::erase(nodes_[nodes_[id].parent].children, id);
    for (TNodeId g : gone) {
        nodes_.erase(g);
        exposures_.erase(g);
    }
    Expose(before);
}

void TWindowTree::SetMapped(TNodeId id, bool mapped) {
    auto it = nodes_.find(id);
    if (it == nodes_.end() || it->second.mapped == mapped) return;
    const auto before = Snapshot();
    it->second.mapped = mapped;
    Expose(before);
}

void TWindowTree::MoveResize(TNodeId id, const TBounds& place) {
    auto it = nodes_.find(id);
    if (it == nodes_.end()) return;
    TBounds next{place.left, place.top, std::max(place.width, 0), std::max(place.height, 0)};
    // The root is the origin of surface coordinates, so only its size can change.
    if (id == root_) next.left = next.top = 0;
    if (next == it->second.place) return;
    const auto before = Snapshot();
    it->second.place = next;
    // Area beyond a window's new size is gone from what waits for it.
    if (auto e = exposures_.find(id); e != exposures_.end()) e->second.Intersect(TBounds{0, 0, next.width, next.height});
    Expose(before);
}

void TWindowTree::Raise(TNodeId id) {
    if (id == root_ || !nodes_.contains(id)) return;
    const auto before = Snapshot();
    auto& siblings = nodes_[nodes_[id].parent].children;
    std::erase(siblings, id);
    siblings.push_back(id);
    Expose(before);
}

TBounds TWindowTree::Place(TNodeId id) const {
    const auto it = nodes_.find(id);
    return it == nodes_.end() ? TBounds{0, 0, 0, 0} : it->second.place;
}

bool TWindowTree::Viewable(TNodeId id) const {
    // One unmapped ancestor hides the whole branch; an unknown id ends the loop at once and counts
    // as not viewable.
    for (auto it = nodes_.find(id); it != nodes_.end(); it = nodes_.find(it->second.parent)) {
        if (!it->second.mapped) return false;
        if (it->first == root_) return true;
    }
    return false;
}

std::pair<int, int> TWindowTree::Origin(TNodeId id) const {
    int x = 0, y = 0;
    for (auto it = nodes_.find(id); it != nodes_.end() && it->first != root_; it = nodes_.find(it->second.parent)) {
        x += it->second.place.left;
        y += it->second.place.top;
    }
    return {x, y};
}

TBounds TWindowTree::OnSurface(TNodeId id) const {
    const auto [x, y] = Origin(id);
    const TBounds p = Place(id);
    return {x, y, p.width, p.height};
}

// The window's area with its children's still in it, clipped by its ancestors and less the mapped
// siblings above it or above an ancestor. For a window spanning x 0 to 100 and a later sibling of
// the same height starting at 60, 0 to 60 is left.
TRegion TWindowTree::Inclusive(TNodeId id) const {
    const TNode& node = nodes_.at(id);
    TRegion area(OnSurface(id));
    if (id == root_) return area;
    area.Intersect(Inclusive(node.parent));
    const auto& siblings = nodes_.at(node.parent).children;
    for (auto it = std::find(siblings.begin(), siblings.end(), id) + 1; it != siblings.end(); ++it)
        if (nodes_.at(*it).mapped) area.Subtract(OnSurface(*it));
    return area;
}

TRegion TWindowTree::VisibleOnSurface(TNodeId id) const {
    if (!Viewable(id)) return {};
    TRegion area = Inclusive(id);
    for (TNodeId child : nodes_.at(id).children)
        if (nodes_.at(child).mapped) area.Subtract(OnSurface(child));
    return area;
}

// Goes down one level at a time, topmost child first. The point already lies in the parent, so a
// child's overhang is never hit. With a child at 10,20 holding a grandchild at 5,5, the point
// 18,30 gives the grandchild at 3,5.
std::optional<TWindowTree::THit> TWindowTree::At(int x, int y) const {
    if (!Viewable(root_) || !TRegion(OnSurface(root_)).Contains(x, y)) return std::nullopt;
    TNodeId at = root_;
    for (bool deeper = true; deeper;) {
        deeper = false;
        const auto& children = nodes_.at(at).children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (nodes_.at(*it).mapped && TRegion(OnSurface(*it)).Contains(x, y)) {
                at = *it;
                deeper = true;
                break;
            }
        }
    }
    const auto [ox, oy] = Origin(at);
    return THit{at, x - ox, y - oy};
}

std::map<TWindowTree::TNodeId, TWindowTree::TSnapshot> TWindowTree::Snapshot() const {
    std::map<TNodeId, TSnapshot> snapshot;
    for (const auto& [id, node] : nodes_) snapshot.emplace(id, TSnapshot{VisibleOnSurface(id), Origin(id)});
    return snapshot;
}

void TWindowTree::Expose(const std::map<TNodeId, TSnapshot>& before) {
    for (const auto& [id, node] : nodes_) {
        TRegion now = VisibleOnSurface(id);
        if (now.Empty()) continue;
        const auto origin = Origin(id);
        const auto was = before.find(id);
        // With the origin unchanged only the gain counts: widened from 100 to 150, a window is
        // exposed from 100 to 150. If the origin moved, all that shows is exposed, and so it is
        // for descendants, whose origins move along.
        if (was != before.end() && was->second.origin == origin) now.Subtract(was->second.visible);
        if (now.Empty()) continue;
        now.Translate(-origin.first, -origin.second);
        AddExposure(id, now);
    }
}

void TWindowTree::AddExposure(TNodeId id, const TRegion& region) { exposures_[id].Add(region); }

std::vector<std::pair<TWindowTree::TNodeId, TRegion>> TWindowTree::TakeExposures() {
    std::vector<std::pair<TNodeId, TRegion>> out;
    for (auto& [id, region] : exposures_)
        if (!region.Empty()) out.emplace_back(id, region);
    // Creation order puts a parent before its children, as Add needs the parent to be there first.
    // The lookup by at() needs every id here to be still in the tree, which is why Remove drops
    // exposures too.
    std::sort(out.begin(), out.end(),
              [&](const auto& a, const auto& b) { return nodes_.at(a.first).order < nodes_.at(b.first).order; });
    exposures_.clear();
    return out;
}

}  // namespace platform::windowing::wayland
