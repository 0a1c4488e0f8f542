#pragma once

#include <string_view>

namespace orvo::launcher::detail {

// The ORVO_DEFAULT_LOGIN_SERVICE build setting as configured (generated).
std::string_view built_in_login_service_address();

}  // namespace orvo::launcher::detail
