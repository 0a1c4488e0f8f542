#pragma once
// A TCP listener on 127.0.0.1 and a free port that accepts connections and
// never writes: for connect and TLS time-outs, and to prove that nothing
// reached an address (bytes_received() stays 0). Closes on destruction.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace orvo::testing {

class SilentListener {
 public:
  static std::expected<std::unique_ptr<SilentListener>, std::string> start();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::uint16_t port() const { return port_; }
  // Bytes received on every accepted connection so far.
  std::uint64_t bytes_received() const { return received_.load(); }
  // Connections accepted so far.
  std::uint64_t connections() const { return accepted_.load(); }

 private:
  SilentListener() = default;
  void run();
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // eventfd that ends the thread
  std::uint16_t port_ = 0;
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> accepted_{0};
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

}  // namespace orvo::testing
