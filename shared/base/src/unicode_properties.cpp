// Unicode properties from ICU's C API: the only place that includes ICU.
#include "orvo/base/utf8.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>

namespace orvo::base {

bool is_default_ignorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
}

// Maps ICU's character types one to one onto GeneralCategory; any other value, U_UNASSIGNED among
// them, falls to Cn.
GeneralCategory general_category(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER: return GeneralCategory::Lu;
    case U_LOWERCASE_LETTER: return GeneralCategory::Ll;
    case U_TITLECASE_LETTER: return GeneralCategory::Lt;
    case U_MODIFIER_LETTER: return GeneralCategory::Lm;
    case U_OTHER_LETTER: return GeneralCategory::Lo;
    case U_NON_SPACING_MARK: return GeneralCategory::Mn;
    case U_COMBINING_SPACING_MARK: return GeneralCategory::Mc;
    case U_ENCLOSING_MARK: return GeneralCategory::Me;
    case U_DECIMAL_DIGIT_NUMBER: return GeneralCategory::Nd;
    case U_LETTER_NUMBER: return GeneralCategory::Nl;
    case U_OTHER_NUMBER: return GeneralCategory::No;
    case U_CONNECTOR_PUNCTUATION: return GeneralCategory::Pc;
    case U_DASH_PUNCTUATION: return GeneralCategory::Pd;
    case U_START_PUNCTUATION: return GeneralCategory::Ps;
    case U_END_PUNCTUATION: return GeneralCategory::Pe;
    case U_INITIAL_PUNCTUATION: return GeneralCategory::Pi;
    case U_FINAL_PUNCTUATION: return GeneralCategory::Pf;
    case U_OTHER_PUNCTUATION: return GeneralCategory::Po;
    case U_MATH_SYMBOL: return GeneralCategory::Sm;
    case U_CURRENCY_SYMBOL: return GeneralCategory::Sc;
    case U_MODIFIER_SYMBOL: return GeneralCategory::Sk;
    case U_OTHER_SYMBOL: return GeneralCategory::So;
    case U_SPACE_SEPARATOR: return GeneralCategory::Zs;
    case U_LINE_SEPARATOR: return GeneralCategory::Zl;
    case U_PARAGRAPH_SEPARATOR: return GeneralCategory::Zp;
    case U_CONTROL_CHAR: return GeneralCategory::Cc;
    case U_FORMAT_CHAR: return GeneralCategory::Cf;
    case U_SURROGATE: return GeneralCategory::Cs;
    case U_PRIVATE_USE_CHAR: return GeneralCategory::Co;
    default: return GeneralCategory::Cn;
  }
}

// Gives the full upper case of one code point as UTF-8, which may be several code points, using
// ICU's root locale (""). On any failure it returns the input's own encoding from append_utf8.
std::string full_upper_case(char32_t c) {
  std::string fallback;
  append_utf8(fallback, c);
  // Values past U+10FFFF and lone surrogates have no UTF-16 form, so they are returned unchanged.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return fallback;

  std::array<UChar, 2> src{};
  std::int32_t src_len = 0;
  UBool error = false;
  // Writes one unit, or two for a supplementary code point; error is set only if they would not
  // fit in the two slots.
  U16_APPEND(src.data(), src_len, 2, static_cast<UChar32>(c), error);
  if (error) return fallback;

  // A single code point maps to at most three (Unicode's SpecialCasing).
  std::array<UChar, 16> upper{};
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t upper_len =
      u_strToUpper(upper.data(), static_cast<std::int32_t>(upper.size()), src.data(), src_len, "", &status);
  // A result of exactly 16 units comes back without a terminator and is treated as a failure too.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return fallback;

  // 16 UTF-16 units need at most 48 bytes of UTF-8: three per single unit, four per surrogate
  // pair.
  std::array<char, 64> out{};
  std::int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &out_len, upper.data(), upper_len, &status);
  if (U_FAILURE(status)) return fallback;
  return std::string(out.data(), static_cast<std::size_t>(out_len));
}

}  // namespace orvo::base
