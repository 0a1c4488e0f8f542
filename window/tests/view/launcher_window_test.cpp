// Where the window opens and how large: centred in the screen's free area,
// on a smaller area as large as it (every control then on the screen, the
// middle scrolling), and on one smaller than the least size from its top or
// left edge, so that the title bar stays reachable. (The offscreen
// platform's screen is larger than the window; the program's own start on
// it is in the app's window tests.)

#include <gtest/gtest.h>

#include "orvo/window/qt/launcher_window.h"

namespace orvo::window {
namespace {

TEST(LauncherWindowPlace, CentredInTheFreeAreaAndNoLargerThanIt) {
  const QSize window(1000, 660);
  const struct {
    const char* screen;
    QRect available;
    QRect placed;
  } cases[] = {
      {"1920 x 1080", {0, 0, 1920, 1080}, {460, 210, 1000, 660}},
      {"1920 x 1080 under a 32 px panel", {0, 32, 1920, 1048}, {460, 226, 1000, 660}},
      {"as large as the window", {0, 0, 1000, 660}, {0, 0, 1000, 660}},
      {"1024 x 600", {0, 0, 1024, 600}, {12, 0, 1000, 600}},
      {"1024 x 600 under a 27 px panel", {0, 27, 1024, 573}, {12, 27, 1000, 573}},
      {"800 x 600", {0, 0, 800, 600}, {0, 0, 800, 600}},
      {"800 x 600 right of a 1920 x 1080 one", {1920, 0, 800, 600}, {1920, 0, 800, 600}},
      {"1366 x 768 above another", {0, -768, 1366, 768}, {183, -714, 1000, 660}},
      // 1366 x 768 at a scale of 1.25, under a 24 px panel.
      {"1093 x 614 logical pixels", {0, 19, 1093, 595}, {46, 19, 1000, 595}},
      // Below the least size the window keeps that, from the top left.
      {"600 x 400", {0, 0, 600, 400}, {0, 0, 640, 480}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    const QRect placed = place_in(window, c.available);
    EXPECT_EQ(placed, c.placed);
    // The title bar's row, minimise and close at its right end, is on the
    // screen whenever the screen is as wide as the least window.
    EXPECT_TRUE(c.available.contains(placed.topLeft()));
    if (c.available.width() >= least_window_size.width()) {
      EXPECT_TRUE(c.available.contains(placed.topRight()));
    }
    if (c.available.height() >= least_window_size.height()) {
      EXPECT_TRUE(c.available.contains(placed.bottomRight()));
    }
  }
  // A window smaller than the least size keeps its own.
  EXPECT_EQ(place_in(QSize(300, 200), QRect(0, 0, 250, 150)).size(), QSize(300, 200));
}

}  // namespace
}  // namespace orvo::window
