/*
 * Decodes, checks and repairs UTF-8 by Unicode's well-formedness rules, and builds text helpers on
 * that decoder. decode_code_point accepts only one complete, well-formed sequence, and
 * maximal_subpart measures how many bytes an ill-formed one spans. repair_utf8, code_point_count
 * and cut_to_code_points all step over an ill-formed stretch by that length, so each stretch
 * counts as one code point and becomes one U+FFFD. trim_white_space instead steps a bad byte at a
 * time. append_utf8 does the encoding.
 */
#include "orvo/base/utf8.h"

#include <cstdint>

namespace orvo::base {
namespace {

// Written by repair_utf8 once for each maximal ill-formed subpart.
constexpr char32_t replacement = 0xFFFD;

unsigned char byte_at(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// Length of the maximal prefix of `text` that could start a well-formed
// sequence (at least 1). Follows the Unicode "maximal subpart" rule: the
// second byte's allowed range depends on the lead byte.
std::size_t maximal_subpart(std::string_view text) {
  const unsigned char lead = byte_at(text, 0);
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // E0 must be followed by A0..BF (no overlong forms) and ED by 80..9F (no surrogates); likewise
    // F0 needs 90..BF and F4 at most 8F, so nothing past U+10FFFF.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5..FF and stray continuation bytes are a subpart of one byte.
    return 1;
  }
  std::size_t i = 1;
  // Stops at the first byte out of range or at the end of text. Example: E2 82 41 gives 2, so 41
  // is read again as a character of its own.
  for (; i <= need && i < text.size(); ++i) {
    const unsigned char b = byte_at(text, i);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) break;
  }
  return i;
}

}  // namespace

std::optional<DecodedCodePoint> decode_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const unsigned char lead = byte_at(text, 0);
  if (lead < 0x80) return DecodedCodePoint{lead, 1};
  const std::size_t n = maximal_subpart(text);
  std::size_t want = 0;
  if (lead >= 0xC2 && lead <= 0xDF)
    want = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    want = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    want = 4;
  // n equals want only when every continuation byte is present and in range; a sequence cut off by
  // the end of text gives n < want.
  if (want == 0 || n != want) return std::nullopt;
  // The lead keeps 7 - want bits. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t value = lead & (0xFF >> (want + 1));
  for (std::size_t i = 1; i < want; ++i) value = (value << 6) | (byte_at(text, i) & 0x3F);
  return DecodedCodePoint{value, want};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = decode_code_point(text.substr(i));
    if (!cp) return false;
    i += cp->length;
  }
  return true;
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (const auto cp = decode_code_point(rest)) {
      out.append(rest.substr(0, cp->length));
      i += cp->length;
    } else {
      append_utf8(out, replacement);
      // ED A0 80 is three subparts (ED, whose next byte is above 9F, then A0, then 80), so it
      // becomes three U+FFFD.
      i += maximal_subpart(rest);
    }
  }
  return out;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const std::string_view rest = text.substr(i);
    const auto cp = decode_code_point(rest);
    // An ill-formed subpart counts as one, just as repair_utf8 would turn it into one U+FFFD.
    i += cp ? cp->length : maximal_subpart(rest);
  }
  return count;
}

std::string cut_to_code_points(std::string_view text, std::size_t limit) {
  if (code_point_count(text) <= limit) return std::string(text);
  std::size_t end = 0;
  // Keeps limit - 1 code points and adds the ellipsis, so "abcdef" with limit 4 becomes "abc…".
  // With limit 0 the result is the ellipsis alone.
  for (std::size_t kept = 0; kept + 1 < limit; ++kept) {
    const std::string_view rest = text.substr(end);
    const auto cp = decode_code_point(rest);
    end += cp ? cp->length : maximal_subpart(rest);
  }
  return std::string(text.substr(0, end)) + "\u2026";
}

// The code points with Unicode's White_Space property: tab to carriage return, space, U+0085,
// no-break space and the space, line and paragraph separators.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2006:
    case 0x2007:
    case 0x2008:
    case 0x2009:
    case 0x200A:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return false;
  }
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;  // one past the last code point that is not white space
  for (std::size_t at = 0; at < text.size();) {
    const auto cp = decode_code_point(text.substr(at));
    // An undecodable byte steps by one and counts as not white space, so it stays inside the
    // trimmed range.
    const std::size_t length = cp ? cp->length : 1;
    if (!cp || !is_white_space(cp->value)) {
      if (begin == text.size()) begin = at;
      end = at + length;
    }
    at += length;
  }
  // Empty or all-white text leaves begin at text.size() and end at 0, giving an empty view;
  // otherwise the view points into text.
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

// Picks the length by value alone. Example: U+20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Only A to Z change; every byte of a multi-byte UTF-8 sequence is 0x80 or above and stays as it
// is.
std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace orvo::base
