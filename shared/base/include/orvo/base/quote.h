#pragma once
// Quoting of texts shown inside messages.

#include <string>
#include <string_view>

namespace orvo::base {

// The text between double quotes, with \ " tab CR LF NUL written as
// \\ \" \t \r \n \0, and as \u{hex} (lower case, no padding) every code
// point that would not show as itself: categories Cc, Cf, Cs, Co, Cn, Zl, Zp,
// Zs other than U+0020, and the combining marks Mn and Me. Everything else,
// the apostrophe and U+0020 included, stands as it is. Ill-formed UTF-8 is
// first repaired to U+FFFD, so the result is always valid UTF-8.
std::string quote_text(std::string_view text);

}  // namespace orvo::base
