/*
 * Tests the UTF-8 helpers: validation, repair with U+FFFD, code point counting, single decoding
 * and encoding, White_Space checks and trimming, cutting to a code point limit, and ASCII
 * lowering. Table rows feed one input to several functions at once, so their results must agree
 * with each other. For example, every repaired text must itself validate.
 */
#include "orvo/base/utf8.h"

#include <gtest/gtest.h>

namespace orvo::base {
namespace {

// Expected results for one input. `count` always equals the code points of `repaired`, because the
// count treats each ill-formed piece as one code point, just as repair does.
struct Utf8Case {
  std::string input;
  bool valid;
  std::string repaired;
  std::size_t count;
};

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, ValidationRepairAndCount) {
  // A cut-off prefix that could still have been completed collapses into one R ("\xE2\x82"). A
  // byte that no lead byte allows to follow, as in the overlong, surrogate and too-high rows, gets
  // its own R.
  const Utf8Case cases[] = {
      {"", true, "", 0},
      {"abc", true, "abc", 3},
      {"\xC3\xA9", true, "\xC3\xA9", 1},                  // é
      {"\xE2\x82\xAC", true, "\xE2\x82\xAC", 1},          // €
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80", 1},  // emoji
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", 1},  // U+10FFFF
      {"\xC0\x80", false, R + R, 2},                      // overlong NUL
      {"\xE0\x80\x80", false, R + R + R, 3},              // overlong 3-byte
      {"\xED\xA0\x80", false, R + R + R, 3},              // surrogate
      {"\xF4\x90\x80\x80", false, R + R + R + R, 4},      // above U+10FFFF
      {"\xE2\x82", false, R, 1},                          // truncated
      {"a\xF0\x9F\x98", false, "a" + R, 2},               // truncated at end
      {"\xE2\x82x", false, R + "x", 2},                   // truncated mid-text
      {"\x80", false, R, 1},                              // lone continuation
      {"\xFF", false, R, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    EXPECT_EQ(is_valid_utf8(c.input), c.valid);
    EXPECT_EQ(repair_utf8(c.input), c.repaired);
    EXPECT_EQ(code_point_count(c.input), c.count);
    // Holds for valid input too, where repair must return the text unchanged.
    EXPECT_TRUE(is_valid_utf8(repair_utf8(c.input)));
  }
}

// Only the first code point is read: length 3 stops before " rest". Empty input yields no value.
TEST(Utf8, DecodeGivesValueAndLength) {
  const auto cp = decode_code_point("\xE2\x82\xAC rest");
  ASSERT_TRUE(cp);
  EXPECT_EQ(cp->value, U'\u20AC');
  EXPECT_EQ(cp->length, 3u);
  EXPECT_FALSE(decode_code_point(""));
}

TEST(Utf8, AppendRoundTrips) {
  // The values sit on the encoding-length edges: one byte, two bytes, the lowest three-byte
  // (U+0800), the lowest four-byte (U+10000) and the highest code point.
  for (char32_t c : {U'\0', U'A', U'\u00E9', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
    std::string s;
    append_utf8(s, c);
    const auto cp = decode_code_point(s);
    ASSERT_TRUE(cp);
    EXPECT_EQ(cp->value, c);
    EXPECT_EQ(cp->length, s.size());
  }
}

TEST(Utf8, WhiteSpaceIsTheUnicodeProperty) {
  int count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) count += is_white_space(c) ? 1 : 0;
  EXPECT_EQ(count, 25);
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_TRUE(is_white_space(U'\u0085'));
  EXPECT_FALSE(is_white_space(U'\u200B'));  // zero width space is not White_Space
  EXPECT_FALSE(is_white_space(U'\uFEFF'));
}

TEST(Utf8, TrimWhiteSpaceStopsAtAnythingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"\xC2\xA0 \xE3\x80\x80", ""},             // U+00A0, U+3000
      {" \t\xE2\x80\xA8json\xC2\x85 ", "json"},  // U+2028, U+0085
      {"a b", "a b"},
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // U+200B is not White_Space
      {"\xFF x \xE3", "\xFF x \xE3"},      // ill-formed bytes stay
  };
  // Trimming stops at the first code point from either end that is not White_Space. An ill-formed
  // byte also stops it, so "\xFF x \xE3" stays whole.
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(input));
    EXPECT_EQ(trim_white_space(input), expected);
  }
}

TEST(Utf8, CutToCodePointsCountsCharactersNotBytes) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string expected;
  } rows[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "ab\u2026"},
      {"\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9"},        // six bytes, three characters
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},  // never cut inside a character
      {"", 3, ""},
      {std::string(300, 'x'), 120, std::string(119, 'x') + "\u2026"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(cut_to_code_points(row.text, row.limit), row.expected) << row.text;
    EXPECT_LE(code_point_count(cut_to_code_points(row.text, row.limit)), row.limit);
  }
}

TEST(Utf8, AsciiLoweredTouchesOnlyAToZ) {
  // '@' and '[' border 'A' and 'Z'; "É" is two bytes above ASCII.
  EXPECT_EQ(ascii_lowered("GZip@[Identity]\xC3\x89"), "gzip@[identity]\xC3\x89");
  EXPECT_EQ(ascii_lowered(""), "");
}

}  // namespace
}  // namespace orvo::base
