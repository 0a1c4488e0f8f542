#pragma once
// Quoting of texts shown inside messages.

#include <string>
#include <string_view>

namespace orvo::base {

// The text between double quotes, with \ " tab CR LF NUL written as
// \\ \" \t \r \n \0 and every other control character as \u{hex}.
// Ill-formed UTF-8 bytes are written as \x{hex}.
std::string quote_text(std::string_view text);

} // namespace orvo::base
