#pragma once

#include <string_view>

#include "orvo/base/utf8.h"

namespace orvo::launcher::detail {

// The ORVO_DEFAULT_LOGIN_SERVICE build setting as configured (generated).
std::string_view built_in_login_service_address();

using base::trim_white_space;

}  // namespace orvo::launcher::detail
