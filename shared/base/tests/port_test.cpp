/*
 * Checks parse_port_text: decimal digits with at most one leading plus and any number of leading
 * zeros, for values 1 to 65535. Spaces, other signs, hex and other characters are refused.
 */
#include "orvo/base/port.h"

#include <gtest/gtest.h>

namespace orvo::base {
namespace {

TEST(PortText, AcceptsDigitsWithOptionalPlus) {
  const std::pair<const char*, std::uint16_t> ok[] = {
      {"80", 80}, {"+0080", 80}, {"+000000000000000000080", 80}, {"65535", 65535}, {"1", 1},
  };
  for (const auto& [text, port] : ok) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_port_text(text), port);
  }
}

TEST(PortText, RefusesEverythingElse) {
  for (const char* text :
       {"", "+", "++1", "-1", "0", "000", "65536", "99999999999999999999", " 80", "80 ", "0x50", "8 0", "\xD9\xA1"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_port_text(text), std::nullopt);
  }
}

}  // namespace
}  // namespace orvo::base
