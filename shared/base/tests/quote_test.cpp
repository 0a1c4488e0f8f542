#include "orvo/base/quote.h"

#include <gtest/gtest.h>

namespace orvo::base {
namespace {

TEST(QuoteText, EscapesControlCharactersOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\\b", R"("a\\b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"\x01\x1f", R"("\u{1}\u{1f}")"},
      {"\x7f", R"("\u{7f}")"},
      {"\xC2\x85\xC2\x9F", R"("\u{85}\u{9f}")"},
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""}, // printable stays
      {"\xC2\xA0", "\"\xC2\xA0\""},                   // U+00A0 is not a control
      {"\xFF", R"("\x{ff}")"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(input));
    EXPECT_EQ(quote_text(input), expected);
  }
}

} // namespace
} // namespace orvo::base
