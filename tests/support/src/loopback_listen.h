#pragma once
// The listening half the loopback fixtures share: a TCP socket on
// 127.0.0.1 and a free port, and an eventfd that tells their thread to end.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace orvo::testing {

struct LoopbackListen {
  int listen_fd = -1;
  int wake_fd = -1;
  std::uint16_t port = 0;
};

// `who` begins the error text ("silent listener: bind: ...").
std::expected<LoopbackListen, std::string> listen_on_loopback(std::string_view who, int backlog);
// The same into a fixture's own three members; the error's text, or none.
std::optional<std::string> listen_on_loopback(std::string_view who, int backlog, int& listen_fd, int& wake_fd,
                                              std::uint16_t& port);

// Wakes the thread (when it runs), joins it, closes both descriptors.
void stop_listening(LoopbackListen& listen, std::jthread* thread);

}  // namespace orvo::testing
