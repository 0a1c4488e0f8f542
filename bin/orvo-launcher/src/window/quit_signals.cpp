#include "quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "orvo/app/fatal_record/fatal_record.h"
#include "orvo/log/log.h"

namespace orvo::app {
namespace {

constexpr std::array quit_signals{SIGTERM, SIGINT, SIGHUP};

// The pipe's write end for the handler, set before any handler is installed
// and never closed: a handler may run on any thread at any time.
std::atomic<int> g_quit_pipe{-1};

// Only what is safe in a signal handler: one write(2), errno kept for the
// code it interrupted. A full pipe already holds a quit.
extern "C" void on_quit_signal(int signal) {
  const int saved = errno;
  const auto number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(g_quit_pipe.load(std::memory_order_relaxed), &number, 1);
  errno = saved;
}

const char* signal_name(int signal) {
  const char* name = ::sigabbrev_np(signal);
  return name != nullptr ? name : "a signal";
}

}  // namespace

void quit_on_signals(QCoreApplication& app) {
  int fds[2];
  // Close-on-exec: neither the game nor a restarted launcher gets the pipe.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    ORVO_WARN(program_target, "no pipe for the signals that close the window: {}", std::strerror(errno));
    return;
  }
  g_quit_pipe.store(fds[1], std::memory_order_relaxed);
  auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier, fd = fds[0]] {
    int signal = 0;
    for (unsigned char number = 0; ::read(fd, &number, 1) == 1;) signal = number;
    if (signal == 0) return;
    // One quit: a session's end often sends SIGTERM and SIGHUP together.
    notifier->setEnabled(false);
    ORVO_INFO(program_target, "SIG{}: the window closes", signal_name(signal));
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  // The three never interrupt each other's handler.
  sigemptyset(&action.sa_mask);
  for (const int signal : quit_signals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (const int signal : quit_signals) ::sigaction(signal, &action, nullptr);
}

}  // namespace orvo::app
