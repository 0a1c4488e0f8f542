#include "orvo/test/silent_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "loopback_listen.h"

namespace orvo::testing {

struct SilentListener::Thread {
  std::jthread thread;
};

std::expected<std::unique_ptr<SilentListener>, std::string> SilentListener::start() {
  std::unique_ptr<SilentListener> self(new SilentListener());
  if (auto failed = listen_on_loopback("silent listener", 16, self->listen_fd_, self->wake_fd_, self->port_))
    return std::unexpected(std::move(*failed));
  self->thread_ = std::make_unique<Thread>();
  self->thread_->thread = std::jthread([raw = self.get()] { raw->run(); });
  return self;
}

SilentListener::~SilentListener() {
  LoopbackListen listening{listen_fd_, wake_fd_, port_};
  stop_listening(listening, thread_ ? &thread_->thread : nullptr);
}

void SilentListener::run() {
  // Index 0 is the eventfd and index 1 the listener; connections follow from index 2.
  std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    if ((fds[1].revents & POLLIN) != 0) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        accepted_.fetch_add(1);
        // A new entry has no revents yet, so it is first read after the next poll.
        fds.push_back({fd, POLLIN, 0});
      }
    }
    for (std::size_t i = 2; i < fds.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        received_.fetch_add(static_cast<std::uint64_t>(n));
        fds[i].revents = 0;
        ++i;
        continue;
      }
      ::close(fds[i].fd);
      // Zero or an error closes the connection. i stays put, since erase shifts the next entry
      // into its place.
      fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // The eventfd and the listener are closed by stop_listening, not here.
  for (std::size_t i = 2; i < fds.size(); ++i) ::close(fds[i].fd);
}

}  // namespace orvo::testing
