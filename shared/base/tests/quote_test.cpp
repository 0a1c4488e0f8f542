#include "orvo/base/quote.h"

#include <gtest/gtest.h>

namespace orvo::base {
namespace {

TEST(QuoteText, EscapesWhatWouldNotShowAsItself) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\\b", R"("a\\b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"../x\"y", R"("../x\"y")"},
      // Cc
      {"\x01\x1f", R"("\u{1}\u{1f}")"},
      {"\x7f", R"("\u{7f}")"},
      {"\xC2\x85\xC2\x9F", R"("\u{85}\u{9f}")"},
      // Cf: U+200B, U+00AD, U+FEFF
      {"a\xE2\x80\x8B"
       "b\xC2\xAD\xEF\xBB\xBF",
       R"("a\u{200b}b\u{ad}\u{feff}")"},
      // Co U+E000, Cn U+0378 and U+10FFFF
      {"\xEE\x80\x80\xCD\xB8\xF4\x8F\xBF\xBF", R"("\u{e000}\u{378}\u{10ffff}")"},
      // Zs other than the space: U+00A0, U+3000; Zl U+2028, Zp U+2029
      {"a b\xC2\xA0"
       "c\xE3\x80\x80",
       R"("a b\u{a0}c\u{3000}")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u{2028}\u{2029}")"},
      // Mn U+0301 after a letter, Me U+20DD; Mc U+0903 stands
      {"e\xCC\x81", R"("e\u{301}")"},
      {"o\xE2\x83\x9D", R"("o\u{20dd}")"},
      {"\xE0\xA4\x95\xE0\xA4\x83", "\"\xE0\xA4\x95\xE0\xA4\x83\""},
      // letters, symbols, punctuation and the apostrophe stand
      {"\xC3\xA9t\xC3\xA9 it's \xE5\xAD\x97 \xE2\x82\xAC", "\"\xC3\xA9t\xC3\xA9 it's \xE5\xAD\x97 \xE2\x82\xAC\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      // invalid UTF-8 is repaired first; U+FFFD is a symbol and stands
      {"\xFF", "\"\xEF\xBF\xBD\""},
      {"a\xED\xA0\x80z", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz\""},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(input));
    EXPECT_EQ(quote_text(input), expected);
  }
}

}  // namespace
}  // namespace orvo::base
