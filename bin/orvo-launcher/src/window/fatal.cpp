/*
 * Records the message, lets only the first caller show the error box, then exits with status 1
 * without unwinding; a shared atomic flag picks that first caller.
 */
#include "fatal.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "error_box.h"
#include "orvo/app/fatal_record/fatal_record.h"
#include "orvo/app/fatal_record/fatal_text.h"

namespace orvo::app {
namespace {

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

void fatal(std::string_view message) {
  record_fatal(message);
  if (g_fatal_started.exchange(true)) {
    // Sleeping here would block the main thread, which the first caller's box may be posted to and
    // waiting on.
    if (on_main_thread()) exit_now();
    wait_for_the_first();
  }
  show_error_box(fatal_log_text(message));
  exit_now();
}

}  // namespace orvo::app
