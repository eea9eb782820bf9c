// Ownership of components: an owner destroys what it owns, and a component destroyed before its
// owner leaves the owner's list, so that nothing is destroyed twice.

#include "core/Component.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::TComponent;

// Writes its name to a log when it is destroyed.
class TLogged : public TComponent {
public:
    // Keeps only a reference to the log, so the vector has to outlive every component that writes
    // to it. The tests declare the log first for that reason.
    TLogged(TComponent* owner, std::string name, std::vector<std::string>& log) : TComponent(owner), log_(log) {
        Name = std::move(name);
    }
    // Runs before the base class destructor, while Name still exists. A second destruction would
    // add a second entry.
    ~TLogged() override { log_.push_back(Name); }

private:
    std::vector<std::string>& log_;
};

// Takes a copy and sorts it, so the checks show who was destroyed and how often without fixing the
// order of destruction.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ComponentOwnership, OwnerDestroysEverythingItOwnsOnce) {
    std::vector<std::string> log;
    auto* root = new TLogged(nullptr, "root", log);
    auto* a = new TLogged(root, "a", log);
    auto* b = new TLogged(root, "b", log);
    auto* a1 = new TLogged(a, "a1", log);
    EXPECT_EQ(root->Owner(), nullptr);
    EXPECT_EQ(a->Owner(), root);
    EXPECT_EQ(a1->Owner(), a);
    EXPECT_EQ(root->Components(), (std::vector<TComponent*>{a, b}));
    EXPECT_EQ(a->Components(), (std::vector<TComponent*>{a1}));
    EXPECT_TRUE(b->Components().empty());

    // Only root is deleted by hand: a and b go with it, and a1 goes with a. A duplicate entry
    // would make the log longer than the four expected names.
    delete root;
    EXPECT_EQ(Sorted(log), (std::vector<std::string>{"a", "a1", "b", "root"}));
}

TEST(ComponentOwnership, ComponentDestroyedFirstLeavesItsOwnersList) {
    std::vector<std::string> log;
    {
        // The inner block ends the owner's life before the log's, so the last check can see what
        // the owner destroyed on its way out.
        TComponent owner(nullptr);
        auto* first = new TLogged(&owner, "first", log);
        auto* middle = new TLogged(&owner, "middle", log);
        auto* last = new TLogged(&owner, "last", log);
        auto* inner = new TLogged(middle, "inner", log);
        (void)inner;

        delete middle;
        EXPECT_EQ(Sorted(log), (std::vector<std::string>{"inner", "middle"}));
        EXPECT_EQ(owner.Components(), (std::vector<TComponent*>{first, last}));
        delete first;
        EXPECT_EQ(owner.Components(), (std::vector<TComponent*>{last}));
    }
    EXPECT_EQ(Sorted(log), (std::vector<std::string>{"first", "inner", "last", "middle"}));
}

TEST(ComponentOwnership, FindComponentLooksAmongTheOwnedByName) {
    std::vector<std::string> log;
    TComponent owner(nullptr);
    auto* button = new TLogged(&owner, "Button1", log);
    auto* memo = new TLogged(&owner, "Memo1", log);
    // The pointer is dropped on purpose, since memo owns the object and destroys it.
    new TLogged(memo, "Inner", log);

    const struct {
        const char* name;
        TComponent* found;
    } cases[] = {
        {"Button1", button},
        {"Memo1", memo},
        {"Inner", nullptr},  // owned by Memo1, not by the owner
        {"Button2", nullptr},
        {"Button", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(owner.FindComponent(c.name), c.found) << c.name;

    delete memo;
    EXPECT_EQ(owner.FindComponent("Memo1"), nullptr);
    EXPECT_EQ(owner.FindComponent("Button1"), button);
}

}  // namespace
