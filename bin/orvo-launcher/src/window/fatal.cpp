#include "window/fatal.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "orvo/launcher/self_update.h"
#include "orvo/log/log.h"
#include "window/append_to_file.h"
#include "window/error_box.h"

namespace orvo::app {
namespace {

constexpr std::string_view kLogName = "OrvoLauncher.log";

// The one process-wide flag of the fatal path: who shows the box.
std::atomic<bool> g_fatal_started{false};

[[noreturn]] void exit_now() {
  std::fflush(nullptr);
  std::_Exit(1);
}

[[noreturn]] void wait_for_the_first() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

void append_fatal_line(std::string_view message, const std::filesystem::path& launcher,
                       const std::filesystem::path& temp_folder) {
  std::string line(message);
  line += '\n';
  if (!launcher.empty() && append_to_file(launcher.parent_path() / kLogName, line, LogFolder::Own)) {
    return;
  }
  if (!temp_folder.empty()) append_to_file(temp_folder / kLogName, line, LogFolder::Shared);
}

void fatal(std::string_view message) {
  ORVO_ERROR("OrvoLauncher", "{}", message);
  const auto launcher = launcher::launcher_path();
  std::error_code ignored;
  const std::filesystem::path temp_folder = std::filesystem::temp_directory_path(ignored);
  append_fatal_line(message, launcher ? *launcher : std::filesystem::path(), temp_folder);
  if (g_fatal_started.exchange(true)) {
    if (on_main_thread()) exit_now();
    wait_for_the_first();
  }
  show_error_box(message);
  exit_now();
}

}  // namespace orvo::app
