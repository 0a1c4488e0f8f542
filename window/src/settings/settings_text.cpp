#include <fmt/format.h>

#include "orvo/base/utf8.h"
#include "orvo/window/settings/settings.h"

namespace orvo::window {
namespace {

// A JSON string. Text that is not valid UTF-8 is repaired first, so the file
// always reads back through the strict reader.
void append_string(std::string& out, std::string_view text) {
  std::string repaired;
  if (!base::is_valid_utf8(text)) {
    repaired = base::repair_utf8(text);
    text = repaired;
  }
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

std::string settings_text(const Settings& settings) {
  std::string text = "{\n  \"account\": ";
  append_string(text, settings.account);
  text += ",\n  \"folder\": ";
  append_string(text, settings.folder);
  text += ",\n  \"realm\": ";
  text += settings.realm ? std::to_string(*settings.realm) : "null";
  text += "\n}";
  return text;
}

}  // namespace orvo::window
