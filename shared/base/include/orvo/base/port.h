#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvo::base {

// A port written as text: one optional "+", then one or more ASCII digits
// (leading zeros allowed), with a value from 1 to 65535. Nothing else: no
// spaces, no sign "-", no "0x".
std::optional<std::uint16_t> parse_port_text(std::string_view text);

}  // namespace orvo::base
