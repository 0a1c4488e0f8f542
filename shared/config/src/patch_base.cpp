/*
 * Gives the patch base URL: patch.url when set, otherwise the service address plus "patch/",
 * always ending in "/".
 */
#include "orvo/config/patch_base.h"

namespace orvo::config {

std::string patch_base_url(const ValidConfig& config) {
  const auto& url = config.file().patch.url;
  std::string base = url ? *url : format_https_address(config.service()) + "patch/";
  if (!base.ends_with('/')) base += '/';
  return base;
}

}  // namespace orvo::config
