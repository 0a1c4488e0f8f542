#include "orvo/base/utf8.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace orvo::base {
namespace {

TEST(WhiteSpace, MatchesIcuForEveryCodePoint) {
  int count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const bool ours = is_white_space(c);
    ASSERT_EQ(ours, static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c))))
        << std::hex << static_cast<std::uint32_t>(c);
    count += ours ? 1 : 0;
  }
  EXPECT_EQ(count, 25);
}

TEST(FullUpperCase, AppliesSpecialCasings) {
  const std::pair<char32_t, std::string> cases[] = {
      {U'a', "A"},
      {U'A', "A"},
      {U'1', "1"},
      {U'\u00DF', "SS"},
      {U'\uFB01', "FI"},
      {U'\u01C6', "\u01C4"},  // upper, not title case
      {U'\u0149', "\u02BCN"},
      {U'\u0390', "\u0399\u0308\u0301"},  // three code points
      {U'\u1F80', "\u1F08\u0399"},
      {U'\U00010428', "\U00010400"},
      {U'\u00E9', "\u00C9"},
      {U'\u5B57', "\u5B57"},
      {U'i', "I"},  // root locale: no Turkish dotted I
  };
  for (const auto& [c, expected] : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    EXPECT_EQ(full_upper_case(c), expected);
  }
}

TEST(GeneralCategory, NamesTheCategoriesTheQuotedFormUses) {
  const std::pair<char32_t, GeneralCategory> cases[] = {
      {U'a', GeneralCategory::Ll},   {U'A', GeneralCategory::Lu},   {U'\'', GeneralCategory::Po},
      {U' ', GeneralCategory::Zs},   {0x0301, GeneralCategory::Mn}, {0x20DD, GeneralCategory::Me},
      {0x0903, GeneralCategory::Mc}, {0x200B, GeneralCategory::Cf}, {0x00AD, GeneralCategory::Cf},
      {0xFEFF, GeneralCategory::Cf}, {0x00A0, GeneralCategory::Zs}, {0x3000, GeneralCategory::Zs},
      {0x2028, GeneralCategory::Zl}, {0x2029, GeneralCategory::Zp}, {0xE000, GeneralCategory::Co},
      {0x0378, GeneralCategory::Cn}, {0x007F, GeneralCategory::Cc}, {0x0085, GeneralCategory::Cc},
      {0xD800, GeneralCategory::Cs}, {0xFFFD, GeneralCategory::So},
  };
  for (const auto& [c, expected] : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    EXPECT_EQ(general_category(c), expected);
  }
}

TEST(DefaultIgnorable, TheInvisibleOnesAndNotTheSpacesOrTheControls) {
  // ZERO WIDTH SPACE, the joiners, WORD JOINER, the byte-order mark, SOFT
  // HYPHEN, a variation selector, RIGHT-TO-LEFT OVERRIDE, FIRST STRONG
  // ISOLATE, HANGUL FILLER: drawn as nothing.
  for (const char32_t c :
       {U'\u200B', U'\u200C', U'\u200D', U'\u2060', U'\uFEFF', U'\u00AD', U'\uFE0F', U'\u202E', U'\u2068', U'\u3164'})
    EXPECT_TRUE(is_default_ignorable(c)) << static_cast<std::uint32_t>(c);
  // Spaces are White_Space instead; the C0 controls, a letter and U+FFFD
  // show.
  for (const char32_t c : {U' ', U'\u00A0', U'\u3000', U'\a', U'\x1b', U'\0', U'a', U'\uFFFD'})
    EXPECT_FALSE(is_default_ignorable(c)) << static_cast<std::uint32_t>(c);
}

}  // namespace
}  // namespace orvo::base
