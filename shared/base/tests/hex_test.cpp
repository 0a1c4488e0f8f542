/*
 * Checks that hex_encode writes two lower-case digits per byte, leading zero included, and gives
 * an empty string for no bytes.
 */
#include "orvo/base/hex.h"

#include <gtest/gtest.h>

#include <array>

namespace orvo::base {
namespace {

TEST(HexEncode, LowerCaseTwoDigitsPerByte) {
  const std::array<std::byte, 5> bytes{std::byte{0x00}, std::byte{0x0f}, std::byte{0xa0}, std::byte{0xff},
                                       std::byte{0x7e}};
  EXPECT_EQ(hex_encode(bytes), "000fa0ff7e");
  EXPECT_EQ(hex_encode({}), "");
}

}  // namespace
}  // namespace orvo::base
