#pragma once
// The clients' subset of a realm configuration: the small TOML text that the
// game reads as orvo.toml and the login service serves as launcher.toml.

#include <string>
#include <string_view>

#include "orvo/config/valid_config.h"

namespace orvo::config {

// Eleven lines, each ended by "\n": the two login addresses in their text
// form, the realm list as written, tls.public_roots and the patch base.
std::string render_launcher_toml(const ValidConfig& config);

// `text` with every `byte` replaced by `replacement`.
std::string replace_byte(std::string_view text, char byte, std::string_view replacement);

}  // namespace orvo::config
