#include "window/fatal.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "orvo/launcher/start/self_update.h"
#include "orvo/log/log.h"
#include "window/append_to_file.h"
#include "window/error_box.h"
#include "window/fatal_text.h"

namespace orvo::app {
namespace {

constexpr std::string_view log_name = "OrvoLauncher.log";

// The one process-wide flag of the fatal path: who shows the box.
std::atomic<bool> g_fatal_started{false};

[[noreturn]] void exit_now() {
  std::fflush(nullptr);
  std::_Exit(1);
}

[[noreturn]] void wait_for_the_first() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// OrvoLauncher.log beside the program, else in the temporary folder.
void append_fatal_line(std::string_view message) {
  std::string line(message);
  line += '\n';
  const auto program = launcher::launcher_path();
  if (program && append_to_file(program->parent_path() / log_name, line, LogFolder::Own)) return;
  std::error_code unknown;
  const std::filesystem::path temp_folder = std::filesystem::temp_directory_path(unknown);
  if (!unknown) append_to_file(temp_folder / log_name, line, LogFolder::Shared);
}

}  // namespace

bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

void fatal(std::string_view message) {
  ORVO_ERROR("OrvoLauncher", "{}", message);
  append_fatal_line(fatal_log_text(message));
  if (g_fatal_started.exchange(true)) {
    if (on_main_thread()) exit_now();
    wait_for_the_first();
  }
  show_error_box(fatal_box_text(message));
  exit_now();
}

}  // namespace orvo::app
