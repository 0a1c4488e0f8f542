#include "orvo/config/web_address.h"

#include <algorithm>

namespace orvo::config {
namespace {

bool is_printable_ascii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 33 && byte <= 126;
}

}  // namespace

bool check_web_address(std::string_view value) {
  std::string_view rest;
  if (value.starts_with("http://")) {
    rest = value.substr(7);
  } else if (value.starts_with("https://")) {
    rest = value.substr(8);
  } else {
    return false;
  }
  const std::size_t host_end = rest.find_first_of("/?:#");
  // An empty remainder gives npos rather than 0, so it needs its own test.
  if (host_end == 0 || rest.empty()) return false;
  return std::ranges::all_of(value, is_printable_ascii);
}

}  // namespace orvo::config
