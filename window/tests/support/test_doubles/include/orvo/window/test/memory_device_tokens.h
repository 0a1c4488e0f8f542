#pragma once
// A credential store in memory for the window's tests: a map, every call in
// order, and switches for a store that gives nothing or refuses writes.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/window/settings/device_tokens.h"

namespace orvo::window::testing {

struct TokenCall {
  enum class Kind { Load, Store, Forget };
  Kind kind;
  std::string account;
  std::string token;  // Store only
  friend bool operator==(const TokenCall&, const TokenCall&) = default;
};

// Safe to call from any thread (jobs look tokens up on workers).
class MemoryDeviceTokens final : public window::DeviceTokens {
 public:
  std::optional<std::string> load_device_token(std::string_view account) override;
  // With writes failing: the map stays and one WARN (target
  // "OrvoLauncher::settings") names the account, as the real store's does.
  void store_device_token(std::string_view account, std::string_view token, window::StoreAnswer answer = {}) override;
  void forget_device_token(std::string_view account) override;

  // Loads give none, whatever the map holds.
  void set_loads_give_none(bool on);
  // Stores and forgets change nothing and give their WARN.
  void set_writes_fail(bool on);

  std::map<std::string, std::string> tokens() const;
  std::vector<TokenCall> calls() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> tokens_;
  std::vector<TokenCall> calls_;
  bool loads_give_none_ = false;
  bool writes_fail_ = false;
};

}  // namespace orvo::window::testing
