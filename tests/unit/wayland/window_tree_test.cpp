// Child windows as regions of one surface: what each window may draw on, what a change exposes
// and to whom, and where the pointer's input goes.

#include <gtest/gtest.h>

#include <map>

#include "windowing/WindowTree.h"

namespace {

using platform::TBounds;
using platform::windowing::wayland::TRegion;
using platform::windowing::wayland::TWindowTree;

// The caller picks the ids: the tree takes the top-level's in its constructor and every other
// window's in Add. The fixture leaves kInner out, so tests that want a grandchild add and map it
// themselves.
constexpr TWindowTree::TNodeId kForm = 1, kMemo = 2, kButton = 3, kInner = 4;

// A form of 400x300 with a memo and a button, all mapped, exposures of the set-up taken.
class WindowTreeTest : public testing::Test {
protected:
    // On the surface the memo covers x 10 to 109 and y 200 to 249, the button x 150 to 229 and y
    // 200 to 229, so they start without overlapping. The last call drains what the mapping queued;
    // without it every test would see the set-up's exposures mixed with those of its own change.
    WindowTreeTest() : tree(kForm, 400, 300) {
        tree.Add(kMemo, kForm, {10, 200, 100, 50});
        tree.Add(kButton, kForm, {150, 200, 80, 30});
        tree.SetMapped(kMemo, true);
        tree.SetMapped(kButton, true);
        tree.SetMapped(kForm, true);
        tree.TakeExposures();
    }

    // Taking exposures empties the queue, so a second call reports only what came since the first.
    // The map drops the order of the entries, and a second entry for the same window would replace
    // the first instead of joining it.
    std::map<TWindowTree::TNodeId, TRegion> Exposures() {
        std::map<TWindowTree::TNodeId, TRegion> out;
        for (auto& [id, region] : tree.TakeExposures()) out[id] = region;
        return out;
    }

    TWindowTree tree;
};

// Builds its own tree because the fixture has already drained the first exposures, which are the
// subject here.
TEST(WindowTree, FirstShowExposesEveryWindowWholeInItsOwnCoordinates) {
    TWindowTree tree(kForm, 400, 300);
    tree.Add(kMemo, kForm, {10, 200, 100, 50});
    tree.SetMapped(kMemo, true);
    EXPECT_TRUE(tree.TakeExposures().empty()) << "nothing shows before the top-level does";
    tree.SetMapped(kForm, true);
    const auto exposures = tree.TakeExposures();
    // An assertion, not an expectation: the indexing below needs both entries. The order counts
    // too, parent before child, and the form's region has a hole where the memo lies.
    ASSERT_EQ(exposures.size(), 2u);
    EXPECT_EQ(exposures[0].first, kForm);
    EXPECT_EQ(exposures[0].second, TRegion(TBounds{0, 0, 400, 300}).Subtract(TBounds{10, 200, 100, 50}));
    EXPECT_EQ(exposures[1].first, kMemo);
    EXPECT_EQ(exposures[1].second, TRegion(TBounds{0, 0, 100, 50}));
}

TEST_F(WindowTreeTest, APainterNeverReachesMappedChildren) {
    const TRegion form = tree.VisibleOnSurface(kForm);
    EXPECT_FALSE(form.Contains(10, 200));
    // Bounds are half-open: the button ends at 150 + 80 = 230 and 200 + 30 = 230, so (229, 229) is
    // its last pixel and x = 230 is the form's again.
    EXPECT_FALSE(form.Contains(229, 229));
    EXPECT_TRUE(form.Contains(9, 200));
    EXPECT_TRUE(form.Contains(230, 229));
    // 120000 - 5000 - 2400 = 112600 pixels. The plain subtraction holds only because the two
    // children neither overlap nor reach outside the form.
    EXPECT_EQ(form.Area(), 400 * 300 - 100 * 50 - 80 * 30);
    EXPECT_EQ(tree.VisibleOnSurface(kMemo), TRegion(TBounds{10, 200, 100, 50}));
    tree.SetMapped(kButton, false);
    EXPECT_TRUE(tree.VisibleOnSurface(kForm).Contains(150, 200)) << "an unmapped child takes nothing";
    EXPECT_TRUE(tree.VisibleOnSurface(kButton).Empty());
}

TEST_F(WindowTreeTest, ChangesExposeWhatTheyUncover) {
    // The lambdas capture nothing, so they convert to plain function pointers and reach the tree
    // only through their argument. Expected regions are in each window's own coordinates, which
    // for the form equal the surface's.
    struct Case {
        const char* name;
        void (*change)(TWindowTree&);
        std::map<TWindowTree::TNodeId, TRegion> exposed;
    };
    // Moving the button from x 150 to 170 leaves columns 150 to 169 to the form, a strip 20 wide,
    // yet the button is exposed whole, even where old and new places overlap. Narrowed to 60, it
    // ends at 210 and gives back columns 210 to 229.
    const Case cases[] = {
        {"unmapping a child exposes the parent where it was",
         [](TWindowTree& t) { t.SetMapped(kButton, false); },
         {{kForm, TRegion(TBounds{150, 200, 80, 30})}}},
        {"mapping a child exposes the child whole, the parent nothing",
         [](TWindowTree& t) {
             t.SetMapped(kButton, false);
             // Drops the form's exposure from the unmapping, so that only the mapping's result is
             // compared.
             t.TakeExposures();
             t.SetMapped(kButton, true);
         },
         {{kButton, TRegion(TBounds{0, 0, 80, 30})}}},
        {"moving a child exposes it whole and the parent where it left",
         [](TWindowTree& t) { t.MoveResize(kButton, {170, 200, 80, 30}); },
         {{kForm, TRegion(TBounds{150, 200, 20, 30})}, {kButton, TRegion(TBounds{0, 0, 80, 30})}}},
        {"growing a child in place exposes its new area alone",
         [](TWindowTree& t) { t.MoveResize(kButton, {150, 200, 100, 30}); },
         {{kButton, TRegion(TBounds{80, 0, 20, 30})}}},
        {"shrinking a child exposes the parent, not the child",
         [](TWindowTree& t) { t.MoveResize(kButton, {150, 200, 60, 30}); },
         {{kForm, TRegion(TBounds{210, 200, 20, 30})}}},
        {"enlarging the top-level exposes its new area alone",
         [](TWindowTree& t) { t.MoveResize(kForm, {0, 0, 500, 300}); },
         {{kForm, TRegion(TBounds{400, 0, 100, 300})}}},
        {"shrinking the top-level exposes nothing",
         [](TWindowTree& t) { t.MoveResize(kForm, {0, 0, 300, 300}); },
         {}},
        {"removing a child exposes the parent where it was",
         [](TWindowTree& t) { t.Remove(kMemo); },
         {{kForm, TRegion(TBounds{10, 200, 100, 50})}}},
        {"hiding the top-level exposes nothing",
         [](TWindowTree& t) { t.SetMapped(kForm, false); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the fixture's layout: the copy is taken before the change and put
        // back at the end of the loop.
        TWindowTree fresh = tree;
        tree.TakeExposures();
        c.change(tree);
        std::map<TWindowTree::TNodeId, TRegion> got;
        for (auto& [id, region] : tree.TakeExposures()) got[id] = region;
        // The loop below looks only at expected windows; the equal count is what catches an extra
        // one.
        EXPECT_EQ(got.size(), c.exposed.size());
        for (const auto& [id, region] : c.exposed) {
            ASSERT_TRUE(got.contains(id)) << "window " << id << " was not exposed";
            EXPECT_EQ(got[id], region) << "window " << id;
        }
        tree = fresh;
    }
}

TEST_F(WindowTreeTest, SiblingsAboveAndGrandchildrenClip) {
    // The memo starts at x 10, so the inner window would span 100 to 129 on the surface; the memo
    // ends at 110, which leaves 10 columns.
    tree.Add(kInner, kMemo, {90, 0, 30, 10});  // reaches out of the memo: cut to it
    tree.SetMapped(kInner, true);
    EXPECT_EQ(tree.VisibleOnSurface(kInner), TRegion(TBounds{100, 200, 10, 10}));
    EXPECT_FALSE(tree.VisibleOnSurface(kMemo).Contains(100, 200));
    tree.TakeExposures();
    // The button, moved onto the memo, is above it (added later).
    tree.MoveResize(kButton, {50, 210, 80, 30});
    EXPECT_FALSE(tree.VisibleOnSurface(kMemo).Contains(60, 220));
    tree.TakeExposures();
    // The button covers surface x 50 to 129 and y 210 to 239, of which the memo owns x up to 109.
    // Raising the memo therefore returns 60x30 pixels, at (40, 10) in its own coordinates.
    tree.Raise(kMemo);
    EXPECT_TRUE(tree.VisibleOnSurface(kMemo).Contains(60, 220));
    const auto exposures = Exposures();
    ASSERT_TRUE(exposures.contains(kMemo));
    // The memo gets back what the button covered of it, in its own coordinates.
    EXPECT_EQ(exposures.at(kMemo), TRegion(TBounds{40, 10, 60, 30}).Subtract(TBounds{90, 0, 10, 10}));
    // The button only loses pixels here, and a loss needs no repaint.
    EXPECT_FALSE(exposures.contains(kButton));
    tree.SetMapped(kMemo, false);
    EXPECT_TRUE(tree.VisibleOnSurface(kInner).Empty()) << "a child of an unmapped window is not viewable";
}

TEST_F(WindowTreeTest, ThePointerGoesToTheDeepestMappedWindowInItsCoordinates) {
    tree.Add(kInner, kMemo, {5, 5, 10, 10});
    tree.SetMapped(kInner, true);
    struct Case {
        int x, y;
        std::optional<TWindowTree::TNodeId> id;
        int localX, localY;
    };
    // Each step down subtracts the child's origin: (24, 214) less the memo's (10, 200) and the
    // inner window's (5, 5) gives (9, 9). One pixel further, (25, 215) is past the inner window
    // and falls back to the memo.
    const Case cases[] = {
        {0, 0, kForm, 0, 0},       {399, 299, kForm, 399, 299}, {10, 200, kMemo, 0, 0},
        {109, 249, kMemo, 99, 49}, {15, 205, kInner, 0, 0},     {24, 214, kInner, 9, 9},
        {25, 215, kMemo, 15, 15},  {229, 229, kButton, 79, 29}, {400, 0, std::nullopt, 0, 0},
        {-1, 5, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y);
        const auto hit = tree.At(c.x, c.y);
        // Checked first because a miss has no id to read; the local coordinates in such rows are
        // never compared.
        ASSERT_EQ(hit.has_value(), c.id.has_value());
        if (!hit) continue;
        EXPECT_EQ(hit->id, *c.id);
        EXPECT_EQ(hit->x, c.localX);
        EXPECT_EQ(hit->y, c.localY);
    }
    tree.SetMapped(kButton, false);
    EXPECT_EQ(tree.At(150, 200)->id, kForm) << "an unmapped child takes no input";
    tree.SetMapped(kForm, false);
    EXPECT_FALSE(tree.At(0, 0)) << "nor does a hidden top-level";
}

}  // namespace
