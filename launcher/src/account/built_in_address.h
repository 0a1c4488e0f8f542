#pragma once

#include <string_view>

namespace orvo::launcher::detail {

// The ORVO_DEFAULT_LOGIN_SERVICE build setting as configured (generated).
std::string_view built_in_login_service_address();

// Removes White_Space code points at both ends; an ill-formed byte counts as
// a character that stays.
std::string_view trim_white_space(std::string_view text);

}  // namespace orvo::launcher::detail
