#include "orvo/window/test/port_doubles.h"

#include <algorithm>

#include "orvo/launcher/start/kick.h"
#include "orvo/launcher/transfer/version_file.h"
#include "orvo/window/core/launcher.h"

namespace orvo::window::testing {

// --- ManualExecutor, ManualPoster -------------------------------------------

namespace {

// One item is taken under the lock and the lock is released before the caller runs it. A running
// closure can therefore submit or post again without blocking on the same mutex, and the calling
// loop sees the new item.
std::optional<Work> pop(std::mutex& mutex, std::deque<Work>& queue) {
  std::lock_guard lock(mutex);
  if (queue.empty()) return std::nullopt;
  Work work = std::move(queue.front());
  queue.pop_front();
  return work;
}

}  // namespace

void ManualExecutor::submit(Work work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
}

bool ManualExecutor::run_next() {
  auto work = pop(mutex_, queue_);
  if (!work) return false;
  (*work)();
  return true;
}

// The count includes work submitted by work run in this same call. An empty queue gives 0.
std::size_t ManualExecutor::run_all() {
  std::size_t ran = 0;
  while (run_next()) ++ran;
  return ran;
}

void ManualExecutor::discard_all() {
  // The queue is swapped out under the lock. The dropped closures are destroyed only when the
  // method returns, after the lock is free, so their destructors never run while mutex_ is held.
  std::deque<Work> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
  }
}

std::size_t ManualExecutor::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void ManualPoster::post(Work work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
}

std::size_t ManualPoster::drain() {
  std::size_t ran = 0;
  // Runs until the queue is empty, including anything posted by the callbacks run here.
  while (auto work = pop(mutex_, queue_)) {
    (*work)();
    ++ran;
  }
  return ran;
}

std::size_t ManualPoster::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// --- FakeTimers ---------------------------------------------------------------

struct FakeTimers::Entry {
  // For a single-shot this is its delay; for a repeating timer it is its period. fire_delay
  // matches on it in both cases.
  std::chrono::milliseconds delay;
  bool repeating = false;
  // A single-shot timer uses only once; a repeating one uses only tick.
  Work once;
  // Returning false ends the repeating timer.
  std::move_only_function<bool()> tick;
};

struct FakeTimers::Shared {
  std::vector<std::shared_ptr<Entry>> live;  // oldest first

  void remove(const Entry* entry) {
    // Matches by address, so removing an entry that is already gone does nothing.
    std::erase_if(live, [entry](const std::shared_ptr<Entry>& e) { return e.get() == entry; });
  }
};

namespace {

// Weak, not a plain pointer: once a single-shot fired (or a tick ended its
// timer) the entry is freed, and the allocator may hand its address to the
// next timer; a plain pointer would then make this handle disarm that one.
class FakeTimerHandle final : public window::TaskHandle {
 public:
  FakeTimerHandle(std::shared_ptr<FakeTimers::Shared> shared, std::weak_ptr<FakeTimers::Entry> entry)
      : shared_(std::move(shared)), entry_(std::move(entry)) {}
  ~FakeTimerHandle() override {
    // Disarms only while the entry is still alive; a timer that has already fired or ended leaves
    // nothing to remove.
    if (auto entry = entry_.lock()) shared_->remove(entry.get());
  }

 private:
  std::shared_ptr<FakeTimers::Shared> shared_;
  std::weak_ptr<FakeTimers::Entry> entry_;
};

}  // namespace

FakeTimers::FakeTimers() : shared_(std::make_shared<Shared>()) {}

TaskSlot FakeTimers::once(std::chrono::milliseconds delay, Work work) {
  // Appended last, so an index from armed() stays valid until a timer is removed.
  auto entry = std::make_shared<Entry>(Entry{delay, false, std::move(work), {}});
  shared_->live.push_back(entry);
  return std::make_unique<FakeTimerHandle>(shared_, entry);
}

TaskSlot FakeTimers::every(std::chrono::milliseconds period, std::move_only_function<bool()> tick) {
  auto entry = std::make_shared<Entry>(Entry{period, true, {}, std::move(tick)});
  shared_->live.push_back(entry);
  return std::make_unique<FakeTimerHandle>(shared_, entry);
}

// A snapshot in live order, so position i here is the index that fire(i) takes.
std::vector<FakeTimers::Armed> FakeTimers::armed() const {
  std::vector<Armed> out;
  for (const auto& entry : shared_->live) out.push_back({entry->delay, entry->repeating});
  return out;
}

// Indexes shift after a removal. For example, with live [A, B, C] and A single-shot, fire(0) runs
// A and B becomes index 0.
bool FakeTimers::fire(std::size_t index) {
  if (index >= shared_->live.size()) return false;
  // Held here, so a handle destroyed inside its own tick leaves the running
  // function alive until it returns.
  std::shared_ptr<Entry> entry = shared_->live[index];
  if (!entry->repeating) {
    // Removed before it runs. Inside its work, armed() no longer lists it, and newly armed timers
    // land after the survivors.
    shared_->remove(entry.get());
    entry->once();
    return true;
  }
  // If the tick destroyed its own handle, the entry is already out; the second remove then finds
  // nothing.
  if (!entry->tick()) shared_->remove(entry.get());
  return true;
}

bool FakeTimers::fire_delay(std::chrono::milliseconds delay) {
  for (std::size_t i = 0; i < shared_->live.size(); ++i) {
    // Fires the oldest timer whose delay or period matches exactly. Returns false when no timer
    // matches.
    if (shared_->live[i]->delay == delay) return fire(i);
  }
  return false;
}

// --- FakeInputs, RecordingView, RecordingFatal ------------------------------

std::string FakeInputs::text(InputId id) const {
  auto found = texts_.find(id);
  // An id that was never set reads as an empty string.
  return found == texts_.end() ? std::string() : found->second;
}

void FakeInputs::set_text(InputId id, std::string_view text) { texts_[id] = std::string(text); }

void FakeInputs::listen(std::move_only_function<void(InputId, InputEvent)> listener) {
  listener_ = std::move(listener);
  // Replaces any earlier listener and counts how many times listen was called.
  ++listen_calls_;
}

void FakeInputs::send(InputId id, InputEvent event) {
  // With no listener, the event is dropped.
  if (listener_) listener_(id, event);
}

void FakeInputs::type(InputId id, std::string_view text) {
  // The text is set before Changed is sent, so a listener that reads the input sees the new value.
  set_text(id, text);
  send(id, InputEvent::Changed);
}

void FakeInputs::press_enter(InputId id) { send(id, InputEvent::Enter); }

void FakeInputs::set_focus(InputId id) {
  // Focusing the input that already has focus sends nothing. Moving from A to B sends Blur to A,
  // then Focus to B, with focused_ already B during both events.
  if (focused_ == id) return;
  const auto old = std::exchange(focused_, id);
  if (old) send(*old, InputEvent::Blur);
  send(id, InputEvent::Focus);
}

void FakeInputs::clear_focus() {
  // focused_ is cleared before Blur is sent, so the listener sees no input focused. With nothing
  // focused, nothing is sent.
  if (const auto old = std::exchange(focused_, std::nullopt)) send(*old, InputEvent::Blur);
}

void RecordingView::draw(const window::Launcher& launcher) {
  const auto& state = launcher.state();
  // Each draw stores a frame of busy, page and message text copied from the launcher's state at
  // that moment.
  frames_.push_back({state.busy, state.page, state.message_text});
}

window::FatalHook RecordingFatal::hook() {
  // The hook holds its own copy of shared_ and appends under the same mutex that messages() takes.
  return [shared = shared_](std::string_view message) {
    std::lock_guard lock(shared->mutex);
    shared->messages.emplace_back(message);
  };
}

std::vector<std::string> RecordingFatal::messages() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->messages;
}

// --- FakeServices, FakeDeviceTokens ----------------------------------------

std::optional<launcher::KickReason> FakeServices::read_kick_file(const std::filesystem::path& install_folder) {
  kick_reads.push_back(install_folder);
  // Records the folder, then reads the kick file from disk.
  return launcher::read_kick_file(install_folder);
}

void FakeServices::save_settings(const window::Settings& saved) {
  saves.push_back(saved);
  // Every save is recorded; it reaches the writer only when one is set.
  if (writer) writer->save(saved);
}

std::uint32_t FakeServices::read_installed_version(const std::filesystem::path& install_folder) {
  version_reads.push_back(install_folder);
  return launcher::read_installed_version(install_folder);
}

launcher::Result<void> FakeServices::restart_launcher(const std::filesystem::path& path) {
  restarts.push_back(path);
  // Records the path and returns the preset restart_result; nothing is restarted.
  return restart_result;
}

void FakeServices::choose_folder(const std::filesystem::path& start, window::FolderAnswer answer) {
  picker_starts.push_back(start);
  // Holds the answer until a case calls answer_folder. A second choose_folder replaces an
  // unanswered one.
  picker = std::move(answer);
}

bool FakeServices::answer_folder(std::optional<std::filesystem::path> folder) {
  if (!folder) {
    if (!picker) return false;
    // The picker is cleared before it is called, so each answer runs at most once and can itself
    // call choose_folder again. With no pending picker, this returns false.
    std::exchange(picker, nullptr)(std::nullopt);
    return true;
  }
  return answer_folder(window::FolderPick{std::move(*folder)});
}

bool FakeServices::answer_folder(window::FolderPick pick) {
  if (!picker) return false;
  std::exchange(picker, nullptr)(std::move(pick));
  return true;
}

std::optional<std::string> FakeDeviceTokens::load_device_token(std::string_view account) {
  std::lock_guard lock(mutex_);
  // Every call is recorded before the lookup, including loads of accounts that are not present.
  calls_.push_back("load " + std::string(account));
  auto found = tokens_.find(account);
  if (found == tokens_.end()) return std::nullopt;
  return found->second;
}

void FakeDeviceTokens::store_device_token(std::string_view account, std::string_view token,
                                          window::StoreAnswer answer) {
  bool kept = false;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("store " + std::string(account));
    // With stores_fail_ set, nothing is written and the answer gets false. The answer runs after
    // the lock is released, so it may call back into this store.
    kept = !stores_fail_;
    if (kept) tokens_[std::string(account)] = std::string(token);
  }
  if (answer) answer(kept);
}

void FakeDeviceTokens::set_stores_fail(bool on) {
  std::lock_guard lock(mutex_);
  stores_fail_ = on;
}

void FakeDeviceTokens::forget_device_token(std::string_view account) {
  std::lock_guard lock(mutex_);
  calls_.push_back("forget " + std::string(account));
  // Forgetting an unknown account only adds to the call log.
  if (auto found = tokens_.find(account); found != tokens_.end()) tokens_.erase(found);
}

// Seeds a token without adding to the call log; held reads the same way, so cases can set up and
// inspect the store without changing calls().
void FakeDeviceTokens::put(std::string account, std::string token) {
  std::lock_guard lock(mutex_);
  tokens_[std::move(account)] = std::move(token);
}

std::optional<std::string> FakeDeviceTokens::held(std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto found = tokens_.find(account);
  if (found == tokens_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> FakeDeviceTokens::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace orvo::window::testing
