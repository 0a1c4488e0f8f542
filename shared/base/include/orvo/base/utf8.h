#pragma once
// Strict UTF-8 handling shared by every layer.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::base {

struct DecodedCodePoint {
  char32_t value;
  std::size_t length;  // bytes taken from the input, 1..4
};

// Decodes the code point at the start of `text`. Refuses overlong forms,
// surrogates, values above U+10FFFF and truncated sequences.
std::optional<DecodedCodePoint> decode_code_point(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Lossy repair: each maximal ill-formed subpart becomes one U+FFFD.
std::string repair_utf8(std::string_view text);

// Number of code points; each ill-formed subpart counts as one.
std::size_t code_point_count(std::string_view text);

// The Unicode White_Space property (25 code points).
bool is_white_space(char32_t c);

// `text` when it has at most `limit` code points, else its first `limit` - 1
// code points and "…", so the result has `limit`. A text quoted in a
// message stays short enough to read. Ill-formed bytes count as in
// code_point_count and are kept as they are.
std::string cut_to_code_points(std::string_view text, std::size_t limit);

// `text` without White_Space code points at either end. An ill-formed byte
// is not white space, so it stops the trim.
std::string_view trim_white_space(std::string_view text);

// The Unicode general category of a code point (ICU's data).
enum class GeneralCategory {
  // clang-format off
  Lu, Ll, Lt, Lm, Lo,
  Mn, Mc, Me,
  Nd, Nl, No,
  Pc, Pd, Ps, Pe, Pi, Pf, Po,
  Sm, Sc, Sk, So,
  Zs, Zl, Zp,
  Cc, Cf, Cs, Co, Cn,
  // clang-format on
};
GeneralCategory general_category(char32_t c);

// The Unicode Default_Ignorable_Code_Point property (ICU's data): what a
// renderer draws as nothing, such as ZERO WIDTH SPACE, the joiners, the
// variation selectors, the bidirectional controls and the Hangul fillers.
bool is_default_ignorable(char32_t c);

// The full upper-case mapping of one code point, in UTF-8, with the special
// casings of the root locale: U+00DF gives "SS", U+0149 gives U+02BC "N".
std::string full_upper_case(char32_t c);

// Appends the UTF-8 form of `c` (which must be a scalar value).
void append_utf8(std::string& out, char32_t c);

// `text` with A-Z made a-z and every other byte as it is: for the ASCII
// words of protocols and files (header values, host names), never for text
// a person wrote.
std::string ascii_lowered(std::string_view text);

}  // namespace orvo::base
