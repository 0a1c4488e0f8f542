#pragma once
// The trusted-device tokens in the system's credential store (the Secret
// Service, through QtKeychain): service "OrvoLauncher", one entry per account
// name. There is no fallback to a settings file: without a keyring a token is
// simply not kept, never written in clear text.
//
// QtKeychain runs its jobs through one process-wide queue that lives on the
// thread that first used it, so every job runs on one long-lived thread named
// "keychain", with its own event loop; the caller's thread never runs one.
// Nothing else in the process may start a QtKeychain job.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "orvo/window/settings/device_tokens.h"

class QObject;
class QThread;

namespace orvo::window {

// One per process, made with `new` after the QCoreApplication exists and never
// deleted: its thread runs until the process ends. With a Qt that runs without
// its GLib event loop (QT_NO_GLIB) the store could never answer, so there is
// no store at all: loads give none at once, stores and forgets their WARN.
class KeychainDeviceTokens final : public DeviceTokens {
 public:
  explicit KeychainDeviceTokens(std::chrono::milliseconds limit = std::chrono::seconds(10));
  KeychainDeviceTokens(const KeychainDeviceTokens&) = delete;
  KeychainDeviceTokens& operator=(const KeychainDeviceTokens&) = delete;

  // Waits up to the limit on the calling thread; a late answer is dropped. On
  // the application's main thread it gives none at once with one WARN: the UI
  // thread must never wait on a keyring that may be prompting to be unlocked.
  std::optional<std::string> load_device_token(std::string_view account) override;
  void store_device_token(std::string_view account, std::string_view token, StoreAnswer answer = {}) override;
  void forget_device_token(std::string_view account) override;

 private:
  ~KeychainDeviceTokens() override;

  std::chrono::milliseconds limit_;
  QThread* thread_ = nullptr;   // null when there is no store
  QObject* context_ = nullptr;  // lives on thread_; the operations are posted to it
};

}  // namespace orvo::window
