#pragma once
// The trusted-device tokens of the accounts, kept in the system's credential
// store. A port: the program gives the keychain adapter, tests a map.

#include <optional>
#include <string>
#include <string_view>

namespace orvo::window {

class DeviceTokens {
public:
  virtual ~DeviceTokens() = default;
  // The token stored for the account; none when there is none, the store cannot be
  // read or it gave no answer within its time limit. Blocks: call it from a job.
  virtual std::optional<std::string> load_device_token(std::string_view account) = 0;
  // Queued, returning at once; they run in call order. A failure is one WARN.
  virtual void store_device_token(std::string_view account, std::string_view token) = 0;
  virtual void forget_device_token(std::string_view account) = 0;
};

}  // namespace orvo::window
