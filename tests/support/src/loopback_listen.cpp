#include "loopback_listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvo::testing {

std::expected<LoopbackListen, std::string> listen_on_loopback(std::string_view who, int backlog) {
  LoopbackListen out;
  out.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  out.wake_fd = ::eventfd(0, EFD_CLOEXEC);
  // The text is built before stop_listening runs, because its close calls may overwrite errno.
  const auto failed = [&](std::string_view step) {
    const std::string text = std::string(who) + ": " + std::string(step) + ": " + std::strerror(errno);
    stop_listening(out, nullptr);
    return std::unexpected(text);
  };
  if (out.listen_fd < 0 || out.wake_fd < 0) return failed("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for a free port; getsockname then reads which one it chose.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(out.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(out.listen_fd, backlog) != 0 ||
      ::getsockname(out.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return failed("bind");
  out.port = ntohs(addr.sin_port);
  return out;
}

// The descriptors pass to the caller's members. LoopbackListen closes nothing on its own, so they
// stay open after listening goes out of scope.
std::optional<std::string> listen_on_loopback(std::string_view who, int backlog, int& listen_fd, int& wake_fd,
                                              std::uint16_t& port) {
  auto listening = listen_on_loopback(who, backlog);
  if (!listening) return std::move(listening.error());
  listen_fd = listening->listen_fd;
  wake_fd = listening->wake_fd;
  port = listening->port;
  return std::nullopt;
}

void stop_listening(LoopbackListen& listen, std::jthread* thread) {
  if (thread != nullptr && thread->joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(listen.wake_fd, &one, sizeof one);
    // Joining before closing keeps the thread from polling a descriptor that is already closed or
    // reused.
    thread->join();
  }
  if (listen.listen_fd >= 0) ::close(listen.listen_fd);
  if (listen.wake_fd >= 0) ::close(listen.wake_fd);
  // With both set to -1, a second call closes nothing.
  listen.listen_fd = listen.wake_fd = -1;
}

}  // namespace orvo::testing
