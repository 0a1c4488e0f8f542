#include "orvo/base/quote.h"

#include "orvo/base/utf8.h"

#include <fmt/format.h>

namespace orvo::base {
namespace {

// Code points that would not show as themselves: controls, formats,
// surrogates, private use, unassigned, separators other than the space, and
// the marks that would combine with the character before them (or with the
// quote). Spacing marks (Mc) stand as they are.
bool is_shown_escaped(char32_t c) {
  switch (general_category(c)) {
    case GeneralCategory::Cc:
    case GeneralCategory::Cf:
    case GeneralCategory::Cs:
    case GeneralCategory::Co:
    case GeneralCategory::Cn:
    case GeneralCategory::Zl:
    case GeneralCategory::Zp:
    case GeneralCategory::Mn:
    case GeneralCategory::Me: return true;
    case GeneralCategory::Zs: return c != U' ';
    default: return false;
  }
}

void append_quoted(std::string& out, char32_t c) {
  switch (c) {
    case '\\': out += "\\\\"; return;
    case '"': out += "\\\""; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case 0: out += "\\0"; return;
    default: break;
  }
  if (is_shown_escaped(c)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    return;
  }
  append_utf8(out, c);
}

}  // namespace

std::string quote_text(std::string_view text) {
  const std::string repaired = repair_utf8(text);
  std::string out = "\"";
  for (std::string_view rest = repaired; !rest.empty();) {
    const auto cp = decode_code_point(rest);  // always decodes: the text was repaired
    if (!cp) break;
    append_quoted(out, cp->value);
    rest.remove_prefix(cp->length);
  }
  out += '"';
  return out;
}

}  // namespace orvo::base
