#include "orvo/config/ipv6.h"

#include <cstddef>
#include <optional>

namespace orvo::config {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_hex_group(std::string_view group) {
  if (group.empty() || group.size() > 4) return false;
  for (const char c : group) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

// One part of a dotted IPv4 address: 0-255 in decimal, no leading zero.
bool is_ipv4_part(std::string_view part) {
  if (part.empty() || part.size() > 3) return false;
  if (part.size() > 1 && part.front() == '0') return false;
  unsigned value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 255;
}

bool is_ipv4_text(std::string_view text) {
  for (int part = 0; part < 3; ++part) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || !is_ipv4_part(text.substr(0, dot))) return false;
    text.remove_prefix(dot + 1);
  }
  return is_ipv4_part(text);
}

// The number of 16-bit groups in a run of ":"-separated groups, or none when
// the run is malformed. Only the piece that ends the whole address may be a
// dotted IPv4 tail, which counts as two groups.
std::optional<std::size_t> count_groups(std::string_view run, bool ends_address) {
  if (run.empty()) return 0;
  std::size_t groups = 0;
  for (;;) {
    const std::size_t colon = run.find(':');
    const std::string_view piece = run.substr(0, colon);
    if (colon == std::string_view::npos) {
      if (is_hex_group(piece)) return groups + 1;
      if (ends_address && is_ipv4_text(piece)) return groups + 2;
      return std::nullopt;
    }
    if (!is_hex_group(piece)) return std::nullopt;
    ++groups;
    run.remove_prefix(colon + 1);
  }
}

}  // namespace

bool is_ipv6_text(std::string_view text) {
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    const auto groups = count_groups(text, true);
    return groups && *groups == 8;
  }
  if (text.find("::", gap + 1) != std::string_view::npos) return false;  // one "::" at most
  const std::string_view tail = text.substr(gap + 2);
  const auto head_groups = count_groups(text.substr(0, gap), false);
  const auto tail_groups = count_groups(tail, true);
  // "::" stands for at least one zero group.
  return head_groups && tail_groups && *head_groups + *tail_groups <= 7;
}

}  // namespace orvo::config
