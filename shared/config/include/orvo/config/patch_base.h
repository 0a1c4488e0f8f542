#pragma once
// The address below which the patch server's files lie.

#include <string>

#include "orvo/config/valid_config.h"

namespace orvo::config {

// patch.url as written, else the text form of login.service with "patch/"
// appended directly (a service path "/api" gives ".../apipatch/"); always
// ends with "/". Unlike the login-service client's API base, no "/" is put
// between the service address and "patch/".
std::string patch_base_url(const ValidConfig& config);

}  // namespace orvo::config
