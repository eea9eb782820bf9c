// Hiding the pointer: the cursor that the server shows over the program's top-level windows is
// empty while it is hidden (also over one mapped meanwhile), and back once it is shown again.

#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "Observer.h"
#include "windowing/Pointer.h"

namespace {

using namespace input_tests;
namespace w = platform::windowing;

class PointerTest : public ::testing::Test {
protected:
    void SetUp() override { OpenLibraryDisplay(server_); }

    std::unique_ptr<w::TNativeWindow> MappedWindow(const platform::TBounds& place) {
        auto window = std::make_unique<w::TNativeWindow>(client_, w::TNativeWindow::TOptions{0, place, {255, 255, 255}, true});
        window->Map();
        const bool mapped = Pump([&] { return window->IsMapped(); }, 3s);
        EXPECT_TRUE(mapped);
        return window;
    }

    // The cursor shown with the pointer at that root point.
    bool EmptyAt(e2e::Observer& observer, int x, int y) {
        Pump({}, 50ms);
        observer.moveTo(x, y);
        return observer.cursorEmpty();
    }

    e2e::XServer server_;
    w::TWindowClient client_;
};

TEST_F(PointerTest, HiddenOverEveryTopLevelWindowAndBackAfterwards) {
    auto first = MappedWindow({0, 0, 200, 200});
    e2e::Observer observer(server_);
    ASSERT_FALSE(EmptyAt(observer, 100, 100));

    w::SetPointerHidden(true);
    EXPECT_TRUE(w::PointerHidden());
    EXPECT_TRUE(EmptyAt(observer, 100, 100));
    // Outside the program's windows the server's own cursor stays.
    EXPECT_FALSE(EmptyAt(observer, 600, 600));

    auto second = MappedWindow({300, 0, 200, 200});
    EXPECT_TRUE(EmptyAt(observer, 400, 100));

    w::SetPointerHidden(false);
    EXPECT_FALSE(w::PointerHidden());
    EXPECT_FALSE(EmptyAt(observer, 100, 100));
    EXPECT_FALSE(EmptyAt(observer, 400, 100));
}

TEST_F(PointerTest, ShownAgainAfterItsWindowWasDestroyed) {
    auto window = MappedWindow({0, 0, 200, 200});
    e2e::Observer observer(server_);
    w::SetPointerHidden(true);
    EXPECT_TRUE(EmptyAt(observer, 100, 100));
    window.reset();
    w::SetPointerHidden(false);
    auto other = MappedWindow({0, 0, 200, 200});
    EXPECT_FALSE(EmptyAt(observer, 100, 100));
    w::Sync();
}

}  // namespace
