#pragma once
// The form fields' passing conditions. Pure: the account actions refuse with
// them and the drawing marks the fields with them.

#include <string>
#include <string_view>

#include "orvo/window/core/state.h"

namespace orvo::window {

// Trimmed: 3 to 24 characters, each an ASCII letter or digit, "-" or "_".
bool account_name_ok(std::string_view typed);
// Trimmed: an "@" past the first character, a domain of non-empty pieces
// between dots (at least two), no white space anywhere.
bool email_ok(std::string_view typed);
// As typed: 8 to 128 characters.
bool password_ok(std::string_view password);
// Not empty and the same bytes as the password.
bool again_ok(std::string_view again, std::string_view password);
// Trimmed: exactly 8 bytes, whatever its characters. The trimmed text is
// what the service gets: how it compares a typed code is its own rule.
bool reset_code_ok(std::string_view typed);
// Trimmed: a 6-digit code or a recovery code.
bool two_factor_code_ok(std::string_view typed);

// The names of the failed checks in table order: "X", "X and Y",
// "A, B and C", "A, B, C and D"; "" when all pass.
std::string failed_names_text(const SignUpChecks& checks);

}  // namespace orvo::window
