#include "orvo/config/launcher_toml.h"

#include <fmt/format.h>

#include "orvo/config/patch_base.h"

namespace orvo::config {
namespace {

// A TOML basic string. The checks let only printable ASCII into the values
// written here, so "\" and the double quote are all that need escaping; the
// backslashes go first so that those added for the quotes stay single.
std::string string_value(std::string_view text) {
  return '"' + replace_byte(replace_byte(text, '\\', "\\\\"), '"', "\\\"") + '"';
}

}  // namespace

std::string replace_byte(std::string_view text, char byte, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == byte) {
      out += replacement;
    } else {
      out += c;
    }
  }
  return out;
}

std::string render_launcher_toml(const ValidConfig& config) {
  const File& file = config.file();
  return fmt::format(
      "# The realm as its clients see it (the login service's /launcher.toml).\n"
      "[login]\n"
      "url = {}\n"
      "service = {}\n"
      "realm_list = {}\n"
      "\n"
      "[tls]\n"
      "public_roots = {}\n"
      "\n"
      "[patch]\n"
      "url = {}\n",
      string_value(format_https_address(config.url())), string_value(format_https_address(config.service())),
      string_value(file.login.realm_list), file.tls.public_roots ? "true" : "false",
      string_value(patch_base_url(config)));
}

}  // namespace orvo::config
