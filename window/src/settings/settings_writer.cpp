/*
 * Runs one background thread that writes the newest Settings handed to save. save and run share a
 * mutex, a condition variable and two counters. save replaces pending_ and counts saved_. run
 * takes pending_, writes it unlocked, then sets written_ to the saved_ count it covered, which is
 * what flush waits on.
 */
#include "orvo/window/settings/settings_writer.h"

#include <utility>

namespace orvo::window {

SettingsWriter::SettingsWriter(Write write)
    : write_(std::move(write)), thread_([this](const std::stop_token& stop) { run(stop); }) {}

SettingsWriter::~SettingsWriter() {
  thread_.request_stop();
  // jthread joins here: a value still pending is written first.
}

void SettingsWriter::save(Settings settings) {
  {
    const std::lock_guard lock(mutex_);
    pending_ = std::move(settings);
    ++saved_;
  }
  changed_.notify_all();
}

bool SettingsWriter::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const std::uint64_t wanted = saved_;
  return changed_.wait_for(lock, limit, [&] { return written_ >= wanted; });
}

void SettingsWriter::run(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Returns at a stop request too; what is pending is still written.
    changed_.wait(lock, stop, [&] { return pending_.has_value(); });
    // The wait also returns at a stop request with nothing pending, and the thread then ends.
    if (!pending_) return;
    const Settings value = std::move(*pending_);
    pending_.reset();
    // Every save up to this count is covered by this one value, including saves that later saves
    // overwrote.
    const std::uint64_t covered = saved_;
    lock.unlock();
    write_(value);
    lock.lock();
    written_ = covered;
    changed_.notify_all();
  }
}

std::shared_ptr<SettingsWriter> settings_file_writer(std::filesystem::path folder) {
  return std::make_shared<SettingsWriter>(
      [folder = std::move(folder)](const Settings& settings) { Settings::save_in(folder, settings); });
}

}  // namespace orvo::window
