#pragma once
// The login service's accounts, sessions and answers, apart from HTTP so
// the rules read in one place. Accounts live in accounts.json (read once,
// written after each change); sessions, challenges and reset codes live in
// memory only. One mutex guards all of it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::dev_realm {

struct Reply {
  int status = 200;
  std::string body;  // JSON, or empty
};

struct ServiceSettings {
  std::filesystem::path accounts;  // accounts.json
  std::filesystem::path outbox;    // mailed links and codes go here as files
  std::string base_url;            // "https://127.0.0.1:P/", for mailed links
  std::string two_factor_code;
  bool confirm_email = false;
  std::chrono::seconds challenge_seconds{300};
};

class Service {
 public:
  // Reads accounts.json; a missing file is no accounts, anything unreadable
  // is an error and the file is left as it is.
  static std::expected<std::unique_ptr<Service>, std::string> open(ServiceSettings settings);

  // POST below /api/account/: `route` is "session", "session/code",
  // "register", "reset", "reset/confirm" or "standing".
  Reply post(std::string_view route, std::string_view body);
  // GET /api/account/confirm?token=
  Reply confirm(std::string_view token);

  struct Device {
    std::string token_sha256;
    std::string label;
    std::int64_t expires = 0;  // Unix seconds
  };
  struct Account {
    std::string name, email, salt, hash;
    bool confirmed = true;
    bool two_factor = false;
    bool banned = false;
    std::optional<std::int64_t> until;
    std::optional<std::string> confirm_sha256;
    std::vector<Device> devices;
  };

 private:
  explicit Service(ServiceSettings settings) : settings_(std::move(settings)) {}

  struct Challenge {
    std::string account;
    std::chrono::steady_clock::time_point expires;
    std::uint32_t left = 3;
  };
  struct SessionEntry {
    std::string account;
    std::chrono::steady_clock::time_point expires;
  };
  struct ResetCode {
    std::string code;
    std::chrono::steady_clock::time_point expires;
  };

  Reply create_session(std::string_view body);
  Reply send_code(std::string_view body);
  Reply register_account(std::string_view body);
  Reply request_reset(std::string_view body);
  Reply confirm_reset(std::string_view body);
  Reply standing(std::string_view body);

  Account* find_name(std::string_view name);
  Account* find_email(std::string_view email);
  std::string new_session(const Account& account, std::optional<std::string> device,
                          std::optional<std::int64_t> device_expires_in);
  void save();
  void mail(std::string_view kind, std::string_view text);

  ServiceSettings settings_;
  std::mutex mutex_;
  std::vector<Account> accounts_;
  std::map<std::string, SessionEntry, std::less<>> sessions_;  // by token
  std::map<std::string, Challenge, std::less<>> challenges_;
  std::map<std::string, ResetCode, std::less<>> resets_;  // email -> code
  unsigned mail_count_ = 0;
};

}  // namespace orvo::dev_realm
