#pragma once
// Lower-case hexadecimal text of bytes, two digits per byte.

#include <cstddef>
#include <span>
#include <string>

namespace orvo::base {

inline std::string hex_encode(std::span<const std::byte> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::byte b : bytes) {
    const auto v = std::to_integer<unsigned>(b);
    out.push_back(digits[v >> 4]);
    out.push_back(digits[v & 0xf]);
  }
  return out;
}

}  // namespace orvo::base
