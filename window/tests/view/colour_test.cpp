/*
 * Converts hex colour text to stylesheet text and to QColor. A "#RRGGBBAA" value becomes rgba()
 * with a 0–255 alpha, so 0x70 gives 112. A "#RRGGBB" value becomes lowercase hex with alpha 255.
 * Any other shape gives empty text and an invalid colour.
 */
#include <gtest/gtest.h>

#include "orvo/window/kit/colour.h"

namespace orvo::window {
namespace {

TEST(Colour, QssAndQColorForms) {
  struct Case {
    const char* hex;
    const char* qss;
    int r, g, b, a;
  };
  const Case cases[] = {
      {"#000000A0", "rgba(0, 0, 0, 160)", 0, 0, 0, 160},
      {"#5D220B70", "rgba(93, 34, 11, 112)", 93, 34, 11, 112},
      {"#534A3860", "rgba(83, 74, 56, 96)", 83, 74, 56, 96},
      {"#534a3860", "rgba(83, 74, 56, 96)", 83, 74, 56, 96},
      {"#EBAA4C", "#ebaa4c", 235, 170, 76, 255},
      {"#00000000", "rgba(0, 0, 0, 0)", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qss_colour(c.hex).toStdString(), c.qss) << c.hex;
    EXPECT_EQ(colour(c.hex), QColor(c.r, c.g, c.b, c.a)) << c.hex;
  }
}

TEST(Colour, MalformedGivesNothing) {
  for (const char* hex : {"", "#", "EBAA4C", "#EBAA4", "#EBAA4CA", "#GGAA4C", "#EBAA4C00FF"}) {
    EXPECT_TRUE(qss_colour(hex).isEmpty()) << hex;
    EXPECT_FALSE(colour(hex).isValid()) << hex;
  }
}

}  // namespace
}  // namespace orvo::window
