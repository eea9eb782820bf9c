/*
 * Starts a session, waits out the first paint, then expects one pixel to be red.
 */
#include <gtest/gtest.h>

#include "DemoSession.h"

namespace e2e {
namespace {

TEST(Smoke, WindowOpensAndPaints) {
    DemoSession session;
    session.start();
    session.waitFirstPaint();
    EXPECT_EQ(session.observer().pixel(session.window(), kSquareOnly), kRed);
}

}  // namespace
}  // namespace e2e
