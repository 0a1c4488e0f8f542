// The settings writer: the Launcher on the Harness saves through it (the
// program's path), the write double records the value and the thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "orvo/base/read_file.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/window/settings/settings_writer.h"

namespace orvo::window::testing {
namespace {

using namespace std::chrono_literals;

// Each write's value and thread; while `held`, a write waits for release().
class WriteDouble {
 public:
  window::SettingsWriter::Write write() {
    return [shared = shared_](const window::Settings& settings) {
      std::unique_lock lock(shared->mutex);
      shared->values.push_back(settings);
      shared->threads.push_back(std::this_thread::get_id());
      shared->changed.notify_all();
      shared->changed.wait(lock, [&] { return !shared->held; });
    };
  }
  void hold() { set_held(true); }
  void release() { set_held(false); }
  // Waits until `n` writes have begun (a held one included).
  void wait_for_writes(std::size_t n) {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->values.size() >= n; });
  }
  std::vector<std::optional<std::int32_t>> realms() const {
    const std::lock_guard lock(shared_->mutex);
    std::vector<std::optional<std::int32_t>> out;
    for (const auto& value : shared_->values) out.push_back(value.realm);
    return out;
  }
  std::vector<std::thread::id> threads() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->threads;
  }

 private:
  void set_held(bool held) {
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->held = held;
    }
    shared_->changed.notify_all();
  }
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<window::Settings> values;
    std::vector<std::thread::id> threads;
    bool held = false;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

class SettingsWriterTest : public LauncherTest {
 public:
  void SetUp() override {
    make();
    h.services.writer = std::make_shared<window::SettingsWriter>(writes.write());
  }
  void TearDown() override {
    writes.release();
    h.services.writer.reset();
  }
  WriteDouble writes;
};

TEST_F(SettingsWriterTest, ABurstOfSavesIsOneWriteOfTheNewestOffTheUiThread) {
  writes.hold();
  h.launcher().click_realm(1);
  writes.wait_for_writes(1);  // that write is stuck on a busy disk
  for (const std::int32_t realm : {2, 3, 4}) h.launcher().click_realm(realm);
  // The window's own state moved on at once.
  EXPECT_EQ(state().settings.realm, 4);
  writes.release();
  ASSERT_TRUE(h.services.writer->flush(60s));
  EXPECT_EQ(writes.realms(), (std::vector<std::optional<std::int32_t>>{1, 4}));
  for (const auto thread : writes.threads()) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(SettingsWriterTest, TheWindowsEndWritesTheLastSave) {
  writes.hold();
  h.launcher().click_realm(1);
  writes.wait_for_writes(1);
  h.launcher().click_realm(2);
  // The end of the window waits a limited time for a write that hangs...
  EXPECT_FALSE(h.services.writer->flush(1ms));
  writes.release();
  // ...and otherwise until the newest value is written.
  ASSERT_TRUE(h.services.writer->flush(60s));
  EXPECT_EQ(writes.realms().back(), 2);

  // A writer that goes away writes what is still pending first.
  WriteDouble last;
  {
    window::SettingsWriter writer(last.write());
    writer.save(window::Settings{"ann", "", 9});
  }
  EXPECT_EQ(last.realms(), (std::vector<std::optional<std::int32_t>>{9}));
}

TEST(SettingsFileWriter, WritesTheFileAndAFailureIsOneWarn) {
  orvo::testing::TempDir dir;
  const window::Settings settings{"ann", "/games", 3};
  {
    auto writer = window::settings_file_writer(dir.path());
    writer->save(settings);
    ASSERT_TRUE(writer->flush(60s));
  }
  EXPECT_EQ(base::read_file(dir / "OrvoLauncher.json").value_or(""), window::settings_text(settings));

  orvo::testing::TempDir blocked;
  std::filesystem::create_directories(blocked / "OrvoLauncher.json");  // a folder where the file goes
  orvo::testing::LogCapture log;
  {
    auto writer = window::settings_file_writer(blocked.path());
    writer->save(settings);
    ASSERT_TRUE(writer->flush(60s));
  }
  EXPECT_EQ(log.messages(log::Level::Warn, "OrvoLauncher::settings"),
            std::vector<std::string>{launcher::path_text(blocked / "OrvoLauncher.json") +
                                     ": the settings were not saved (it is a folder, not a file)"});
}

}  // namespace
}  // namespace orvo::window::testing
