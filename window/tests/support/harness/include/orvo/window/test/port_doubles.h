#pragma once
// Doubles of the Launcher's ports for tests that run without Qt: the test
// thread plays the UI thread and drives the workers, the posts and the timers
// by hand. Thread-safe where the port is called from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/window/core/ports.h"
#include "orvo/window/settings/settings_writer.h"

namespace orvo::window::testing {

using window::InputEvent;
using window::InputId;
using window::TaskSlot;
using window::Work;

// Jobs wait until the test runs them, on the test's own thread.
class ManualExecutor final : public window::Executor {
 public:
  void submit(Work work) override;
  // Runs the oldest job; false when none waits.
  bool run_next();
  // Runs jobs until none waits, those submitted meanwhile included; how many ran.
  std::size_t run_all();
  // Drops every waiting job unrun.
  void discard_all();
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Work> queue_;
};

// Posts wait until the test drains them.
class ManualPoster final : public window::UiPoster {
 public:
  void post(Work work) override;
  // Runs posts in order until none is left, those posted meanwhile included.
  std::size_t drain();
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Work> queue_;
};

// Timers fire only when the test says so. A timer leaves armed() when its
// handle goes, when a single-shot fired, or when a tick returned false.
class FakeTimers final : public window::Timers {
 public:
  struct Armed {
    std::chrono::milliseconds delay;
    bool repeating = false;
  };

  FakeTimers();
  TaskSlot once(std::chrono::milliseconds delay, Work work) override;
  TaskSlot every(std::chrono::milliseconds period, std::move_only_function<bool()> tick) override;
  // The live timers, oldest first.
  std::vector<Armed> armed() const;
  // Fires the i-th live timer; false when there is none.
  bool fire(std::size_t index);
  // Fires the oldest live timer with this delay; false when there is none.
  bool fire_delay(std::chrono::milliseconds delay);

  struct Entry;
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// Starts at an arbitrary steady instant and a fixed Unix time.
class FakeClock final : public window::Clock {
 public:
  std::chrono::steady_clock::time_point steady_now() const override { return steady_; }
  std::int64_t unix_now() const override {
    return unix_start_ + std::chrono::duration_cast<std::chrono::seconds>(steady_ - start_).count();
  }
  // Moves both clocks on.
  void advance(std::chrono::nanoseconds by) { steady_ += by; }
  void set_unix_now(std::int64_t seconds) {
    unix_start_ = seconds;
    start_ = steady_;
  }

 private:
  std::chrono::steady_clock::time_point start_{std::chrono::hours(1000)};
  std::chrono::steady_clock::time_point steady_ = start_;
  std::int64_t unix_start_ = 1'800'000'000;
};

// Ten texts and a focus; the typing helpers send the events a widget would.
class FakeInputs final : public window::Inputs {
 public:
  std::string text(InputId id) const override;
  void set_text(InputId id, std::string_view text) override;
  std::optional<InputId> focused() const override { return focused_; }
  // Blur to the old input, then Focus to the new one.
  void focus(InputId id) override { set_focus(id); }
  void listen(std::move_only_function<void(InputId, InputEvent)> listener) override;

  // The user types: the text replaced, then Changed.
  void type(InputId id, std::string_view text);
  void press_enter(InputId id);
  void set_focus(InputId id);
  // No input focused (a Blur to the one that was).
  void clear_focus();
  std::size_t listen_calls() const { return listen_calls_; }

 private:
  void send(InputId id, InputEvent event);

  std::map<InputId, std::string> texts_;
  std::optional<InputId> focused_;
  std::move_only_function<void(InputId, InputEvent)> listener_;
  std::size_t listen_calls_ = 0;
};

// What the view saw at each draw.
class RecordingView final : public window::View {
 public:
  struct Frame {
    window::BusyState busy;
    window::LauncherPage page;
    std::string message_text;
  };
  void draw(const window::Launcher& launcher) override;
  const std::vector<Frame>& frames() const { return frames_; }
  std::size_t draws() const { return frames_.size(); }

 private:
  std::vector<Frame> frames_;
};

// The fatal hook's messages, from any thread.
class RecordingFatal {
 public:
  window::FatalHook hook();
  std::vector<std::string> messages() const;

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::vector<std::string> messages;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The services: settings held in memory, the kick file and the version read
// by the launcher library's real functions, the rest recorded.
class FakeServices final : public window::Services {
 public:
  window::Settings load_settings() override { return settings; }
  // Recorded, then handed to `writer` when one is set.
  void save_settings(const window::Settings& saved) override;
  std::optional<launcher::KickReason> read_kick_file(const std::filesystem::path& install_folder) override;
  std::uint32_t read_installed_version(const std::filesystem::path& install_folder) override;
  launcher::Result<void> restart_launcher(const std::filesystem::path& path) override;
  void quit() override { ++quits; }
  void minimize() override { ++minimizes; }
  void choose_folder(const std::filesystem::path& start, window::FolderAnswer answer) override;
  // Gives the waiting picker its answer; false when none waits.
  bool answer_folder(std::optional<std::filesystem::path> folder);
  bool answer_folder(window::FolderPick pick);
  std::optional<launcher::DisplayMode> display_mode() override { return display; }

  window::Settings settings;            // what load_settings gives
  std::vector<window::Settings> saves;  // every save_settings, in order
  std::vector<std::filesystem::path> kick_reads, version_reads, restarts;
  launcher::Result<void> restart_result;  // what restart_launcher gives
  int quits = 0;
  int minimizes = 0;
  window::FolderAnswer picker;                       // the waiting picker
  std::vector<std::filesystem::path> picker_starts;  // where each picker opened
  std::optional<launcher::DisplayMode> display;      // what display_mode gives
  std::shared_ptr<window::SettingsWriter> writer;    // the program's path of a save; none: recorded only
};

// The credential store in memory, with the calls in order.
class FakeDeviceTokens final : public window::DeviceTokens {
 public:
  std::optional<std::string> load_device_token(std::string_view account) override;
  void store_device_token(std::string_view account, std::string_view token, window::StoreAnswer answer = {}) override;
  void forget_device_token(std::string_view account) override;

  void put(std::string account, std::string token);
  std::optional<std::string> held(std::string_view account) const;
  // Stores then keep nothing and answer false, as a keyring that is missing
  // or whose prompt was cancelled.
  void set_stores_fail(bool on);
  // "load a", "store a", "forget a", in call order.
  std::vector<std::string> calls() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> tokens_;
  std::vector<std::string> calls_;
  bool stores_fail_ = false;
};

}  // namespace orvo::window::testing
