#pragma once
// The port to the system's credential store, which keeps one trusted-device
// token per account name (given by the login service after a two-factor
// sign-in in which the user trusted this computer). Tokens never live in the
// settings file.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::window {

// How a store ended: true when the token was kept. Called once, on any thread.
using StoreAnswer = std::function<void(bool kept)>;

class DeviceTokens {
 public:
  virtual ~DeviceTokens() = default;
  // The token stored for the account; none when there is none, the store cannot be
  // read or it gave no answer within its time limit. Blocks: call it from a job.
  virtual std::optional<std::string> load_device_token(std::string_view account) = 0;
  // Queued, returning at once; they run in call order. A failure is one WARN.
  // `answer`, when given, hears how the store ended.
  virtual void store_device_token(std::string_view account, std::string_view token, StoreAnswer answer = {}) = 0;
  virtual void forget_device_token(std::string_view account) = 0;
};

}  // namespace orvo::window
