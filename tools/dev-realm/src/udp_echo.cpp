/*
 * Runs a loopback UDP echo on its own thread. start opens and binds the socket, reads back the
 * bound port, creates a pipe for waking the thread and starts run. stop writes one byte to that
 * pipe and joins the thread. The destructor calls stop before closing the three descriptors, so
 * the thread never polls a closed one.
 */
#include "udp_echo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace orvo::dev_realm {
namespace {

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

}  // namespace

std::expected<std::unique_ptr<RealmEcho>, std::string> RealmEcho::start(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("cannot open the echo socket: " + system_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected("cannot bind the echo to 127.0.0.1:" + std::to_string(port) + ": " + system_text(error));
  }
  // With port 0 the kernel chooses the port; getsockname reads back the one actually bound, so
  // port() can report it.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected("cannot make the echo's stop pipe: " + system_text(error));
  }
  std::unique_ptr<RealmEcho> echo(new RealmEcho(fd, wake[0], wake[1], ntohs(address.sin_port)));
  // The thread holds a raw pointer. It stays valid because the destructor joins the thread before
  // the object is destroyed.
  echo->thread_ = std::jthread([raw = echo.get()] { raw->run(); });
  return echo;
}

RealmEcho::RealmEcho(int socket, int wake_read, int wake_write, std::uint16_t port)
    : socket_(socket), wake_read_(wake_read), wake_write_(wake_write), port_(port) {}

RealmEcho::~RealmEcho() {
  stop();
  ::close(socket_);
  ::close(wake_read_);
  ::close(wake_write_);
}

void RealmEcho::stop() {
  // A thread that has been joined is no longer joinable, so a second stop returns here.
  if (!thread_.joinable()) return;
  const char byte = 0;
  while (::write(wake_write_, &byte, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
}

void RealmEcho::run() {
  std::array<pollfd, 2> fds{pollfd{socket_, POLLIN, 0}, pollfd{wake_read_, POLLIN, 0}};
  std::array<unsigned char, 64> buffer{};
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake pipe ends the loop, including a hang-up.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    sockaddr_storage from{};
    socklen_t from_length = sizeof from;
    const ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &from_length);
    // The buffer holds 64 bytes, so only datagrams of exactly 16 bytes pass this check. Shorter
    // datagrams, longer ones and failed reads are all dropped, and a failed send is ignored.
    if (n != 16 || std::memcmp(buffer.data(), "ORVOPING", 8) != 0) continue;
    ::sendto(socket_, buffer.data(), 16, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&from), from_length);
  }
}

}  // namespace orvo::dev_realm
