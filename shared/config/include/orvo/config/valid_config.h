#pragma once
// A realm configuration that passed every check, and the checks that make it.

#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "orvo/config/config_error.h"
#include "orvo/config/https_address.h"
#include "orvo/config/records.h"

namespace orvo::config {

class ValidConfig;

// The checks in their fixed order; the first failure is the result. The File
// is consumed either way, so nothing half-checked is left behind.
std::expected<ValidConfig, ConfigError> check_config(File file);

// A text read and checked; no path is resolved.
std::expected<ValidConfig, ConfigError> parse_config(std::string_view text);

// A file read and checked, its tls.certificate, tls.key and patch.release
// then joined onto the file's folder.
std::expected<ValidConfig, ConfigError> load_config_file(const std::filesystem::path& path);

// Holds what check_config let through; no other code can make one. It has no
// formatter and no operator<<: its realms hold their secrets.
class ValidConfig {
 public:
  ValidConfig(const ValidConfig&) = default;
  ValidConfig(ValidConfig&&) noexcept = default;
  ValidConfig& operator=(const ValidConfig&) = default;
  ValidConfig& operator=(ValidConfig&&) noexcept = default;
  ~ValidConfig() = default;

  // As read, its realm list as written (possibly empty); paths resolved
  // when it was loaded from a file.
  const File& file() const { return file_; }
  const HttpsAddress& url() const { return url_; }          // login.url
  const HttpsAddress& service() const { return service_; }  // login.service
  // The realms as written, or the one default realm when none was written.
  const std::vector<Realm>& realms() const { return realms_; }

 private:
  ValidConfig(File file, HttpsAddress url, HttpsAddress service, std::vector<Realm> realms);

  // Joins the three path values onto `folder` by the platform's path rules.
  void resolve_paths(const std::filesystem::path& folder);

  friend std::expected<ValidConfig, ConfigError> check_config(File file);
  friend std::expected<ValidConfig, ConfigError> load_config_file(const std::filesystem::path& path);

  File file_;
  HttpsAddress url_;
  HttpsAddress service_;
  std::vector<Realm> realms_;
};

// The realm entries as written: per entry id, name, region, region name.
std::expected<void, ConfigError> check_realms(const std::vector<Realm>& realms);

// patch.url, when given, by the web address rule; no length limit.
std::expected<void, ConfigError> check_patch_url(const Patch& patch);

// A page's effective address, a view into the configuration. The realm-status
// page falls back to login.realm_list, and a realm list of 40 bytes or more to
// its server root.
std::string_view web_page(const File& file, WebPage page);
std::string_view web_page(const ValidConfig& config, WebPage page);
std::string_view web_page(File&&, WebPage) = delete;
std::string_view web_page(ValidConfig&&, WebPage) = delete;

}  // namespace orvo::config
