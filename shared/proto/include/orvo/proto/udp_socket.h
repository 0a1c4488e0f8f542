#pragma once

#include <sys/time.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace orvo::proto {

// The read time-out for a positive time left, rounded up to whole
// microseconds and never below one: a zero timeval means "wait forever".
timeval receive_timeout_value(std::chrono::nanoseconds time_left);

enum class ReceiveFailure {
  Interrupted,  // a signal arrived; the receive may be retried
  Failed,       // the read time-out or any other error
};

// A UDP socket connected to one peer; the descriptor is closed when the
// socket goes. Never inherited by child processes.
class UdpSocket {
 public:
  // Resolves "host:port" (an IPv6 host in "[" "]"), binds the unspecified
  // address of the result's family with port 0, and connects. None on any
  // failure, and for a port text that is not a port, before any socket.
  static std::optional<UdpSocket> connect_to(std::string_view address);

  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  int native_handle() const noexcept { return descriptor_; }

  // Sends one datagram; false when the send fails or is short.
  bool send(std::span<const unsigned char> datagram);
  // Sets the read time-out to receive_timeout_value(time_left).
  bool set_receive_timeout(std::chrono::nanoseconds time_left);
  // Receives one datagram into `buffer`; the bytes received (a longer
  // datagram is cut to the buffer's size).
  std::expected<std::size_t, ReceiveFailure> receive(std::span<unsigned char> buffer);

 private:
  explicit UdpSocket(int descriptor) noexcept : descriptor_(descriptor) {}
  void close() noexcept;

  int descriptor_ = -1;
};

}  // namespace orvo::proto
