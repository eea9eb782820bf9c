// The Wayland backend's libraries, opened at run time as the program opens them: the tests of its
// parts call pixman through the program's own forwards, which need them open first.

#include <gtest/gtest.h>

#include <string>

#include "windowing/Libraries.h"

namespace {

class OpenedLibraries : public testing::Environment {
public:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(platform::windowing::wayland::LoadWaylandLibraries(why)) << why;
    }
};

const testing::Environment* const kOpened = testing::AddGlobalTestEnvironment(new OpenedLibraries);

TEST(WaylandLibraries, OpenAtRunTime) {
    std::string why;
    EXPECT_TRUE(platform::windowing::wayland::LoadWaylandLibraries(why)) << why;
    EXPECT_TRUE(why.empty());
}

}  // namespace
