#include "orvo/base/quote.h"

#include "orvo/base/utf8.h"

#include <fmt/format.h>

namespace orvo::base {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void append_escaped(std::string& out, char32_t c) {
  switch (c) {
  case '\\': out += "\\\\"; return;
  case '"': out += "\\\""; return;
  case '\t': out += "\\t"; return;
  case '\r': out += "\\r"; return;
  case '\n': out += "\\n"; return;
  case 0: out += "\\0"; return;
  default: break;
  }
  if (is_control(c)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    return;
  }
  append_utf8(out, c);
}

} // namespace

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = decode_code_point(text.substr(i));
    if (!cp) {
      out += fmt::format("\\x{{{:x}}}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    append_escaped(out, cp->value);
    i += cp->length;
  }
  out += '"';
  return out;
}

} // namespace orvo::base
