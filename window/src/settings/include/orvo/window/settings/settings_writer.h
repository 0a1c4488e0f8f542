#pragma once
// The one background writer of OrvoLauncher.json. A save hands the newest
// settings over and returns at once; the writer's own thread writes them
// (through the side file and its syncs, which can wait long on a disk busy
// with an install). Saves made while a write runs coalesce into one more
// write of the newest value.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "orvo/window/settings/settings.h"

namespace orvo::window {

class SettingsWriter {
 public:
  // Called on the writer's thread, one value at a time.
  using Write = std::function<void(const Settings&)>;

  explicit SettingsWriter(Write write);
  // Writes what is still pending, then stops its thread.
  ~SettingsWriter();
  SettingsWriter(const SettingsWriter&) = delete;
  SettingsWriter& operator=(const SettingsWriter&) = delete;

  // Any thread.
  void save(Settings settings);
  // Waits until every value saved before the call is written, at most
  // `limit`; false when the limit passed first.
  bool flush(std::chrono::milliseconds limit);

 private:
  void run(const std::stop_token& stop);

  Write write_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<Settings> pending_;
  std::uint64_t saved_ = 0;    // saves handed over
  std::uint64_t written_ = 0;  // of those, the ones written (or coalesced away)
  std::jthread thread_;        // last: it starts once the rest is made
};

// The program's writer of settings_folder/OrvoLauncher.json (Settings::save_in).
std::shared_ptr<SettingsWriter> settings_file_writer(std::filesystem::path folder);

}  // namespace orvo::window
