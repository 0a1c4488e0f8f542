// Where the window opens: centred in the screen's free area, and on a
// screen smaller than the window from its top or left edge, so that the
// title bar stays reachable. (The offscreen platform's screen is larger than
// the window; the program's own start on it is in the app's window tests.)

#include <gtest/gtest.h>

#include "orvo/window/qt/launcher_window.h"

namespace orvo::window {
namespace {

TEST(LauncherWindowPlace, CentredInTheFreeAreaButNeverPastItsTopOrLeft) {
  const QSize window(1000, 660);
  const struct {
    const char* screen;
    QRect available;
    QPoint top_left;
  } cases[] = {
      {"1920 x 1080", {0, 0, 1920, 1080}, {460, 210}},
      {"1920 x 1080 under a 32 px panel", {0, 32, 1920, 1048}, {460, 226}},
      {"as large as the window", {0, 0, 1000, 660}, {0, 0}},
      {"1024 x 600", {0, 0, 1024, 600}, {12, 0}},
      {"1024 x 600 under a 27 px panel", {0, 27, 1024, 573}, {12, 27}},
      {"800 x 600", {0, 0, 800, 600}, {0, 0}},
      {"800 x 600 right of a 1920 x 1080 one", {1920, 0, 800, 600}, {1920, 0}},
      {"1366 x 768 above another", {0, -768, 1366, 768}, {183, -714}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    const QRect placed = place_in(window, c.available);
    EXPECT_EQ(placed.size(), window);
    EXPECT_EQ(placed.topLeft(), c.top_left);
    // The title bar's row, minimise and close at its right end, is on the
    // screen whenever the screen is as wide as the window.
    EXPECT_TRUE(c.available.contains(placed.topLeft()));
    if (c.available.width() >= window.width()) {
      EXPECT_TRUE(c.available.contains(placed.topRight()));
    }
  }
}

}  // namespace
}  // namespace orvo::window
