#include "orvo/test/silent_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace orvo::testing {

struct SilentListener::Thread {
  std::jthread thread;
};

std::expected<std::unique_ptr<SilentListener>, std::string> SilentListener::start() {
  std::unique_ptr<SilentListener> self(new SilentListener());
  self->listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  self->wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (self->listen_fd_ < 0 || self->wake_fd_ < 0)
    return std::unexpected(std::string("silent listener: socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(self->listen_fd_, 16) != 0 ||
      ::getsockname(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return std::unexpected(std::string("silent listener: bind: ") + std::strerror(errno));
  self->port_ = ntohs(addr.sin_port);
  self->thread_ = std::make_unique<Thread>();
  self->thread_->thread = std::jthread([raw = self.get()] { raw->run(); });
  return self;
}

SilentListener::~SilentListener() {
  if (thread_) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    thread_->thread.join();
  }
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void SilentListener::run() {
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
      fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (std::size_t i = 2; i < fds.size(); ++i) ::close(fds[i].fd);
}

}  // namespace orvo::testing
