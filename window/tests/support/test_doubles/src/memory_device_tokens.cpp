/*
 * An in-memory credential store. Every load, store and forget is appended to the call log under
 * one mutex, before the two switches are checked. A load returns nothing when loads_give_none_ is
 * set. A store or forget changes nothing when writes_fail_ is set and then logs a warning naming
 * the account. The warning and the store's answer run after the lock is released.
 */
#include "orvo/window/test/memory_device_tokens.h"

#include "orvo/log/log.h"
#include "orvo/window/settings/log_targets.h"

namespace orvo::window::testing {
namespace {

// what completes the message, as in "kept" or "forgotten".
void warn_refused(std::string_view account, std::string_view what) {
  ORVO_EVENT(log::Level::Warn, settings_target, (log::Fields{{"error", "the test store refuses writes"}}),
             "{}: the trusted-device token was not {}", account, what);
}

}  // namespace

std::optional<std::string> MemoryDeviceTokens::load_device_token(std::string_view account) {
  const std::lock_guard lock(mutex_);
  calls_.push_back({TokenCall::Kind::Load, std::string(account), {}});
  // The call is logged before this check, so a load that gives nothing still appears in calls().
  if (loads_give_none_) return std::nullopt;
  auto found = tokens_.find(account);
  if (found == tokens_.end()) return std::nullopt;
  return found->second;
}

void MemoryDeviceTokens::store_device_token(std::string_view account, std::string_view token,
                                            window::StoreAnswer answer) {
  bool kept = false;
  {
    const std::lock_guard lock(mutex_);
    calls_.push_back({TokenCall::Kind::Store, std::string(account), std::string(token)});
    if (!writes_fail_) {
      tokens_.insert_or_assign(std::string(account), std::string(token));
      kept = true;
    }
  }
  // The warning and the answer run outside the lock, so an answer that calls back into the store
  // does not block.
  if (!kept) warn_refused(account, "kept");
  if (answer) answer(kept);
}

void MemoryDeviceTokens::forget_device_token(std::string_view account) {
  {
    const std::lock_guard lock(mutex_);
    calls_.push_back({TokenCall::Kind::Forget, std::string(account), {}});
    if (!writes_fail_) {
      if (auto found = tokens_.find(account); found != tokens_.end()) tokens_.erase(found);
      // A successful forget returns inside the lock's block, so only refused forgets reach the
      // warning.
      return;
    }
  }
  warn_refused(account, "forgotten");
}

void MemoryDeviceTokens::set_loads_give_none(bool on) {
  const std::lock_guard lock(mutex_);
  loads_give_none_ = on;
}

void MemoryDeviceTokens::set_writes_fail(bool on) {
  const std::lock_guard lock(mutex_);
  writes_fail_ = on;
}

std::map<std::string, std::string> MemoryDeviceTokens::tokens() const {
  const std::lock_guard lock(mutex_);
  // The copy uses std::map's default comparator, in place of the member's transparent std::less<>.
  return {tokens_.begin(), tokens_.end()};
}

std::vector<TokenCall> MemoryDeviceTokens::calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace orvo::window::testing
