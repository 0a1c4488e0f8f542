#pragma once
// The realm's UDP echo on 127.0.0.1: every 16-byte datagram that starts
// "ORVOPING" goes back to its sender unchanged; anything else is dropped.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <thread>

namespace orvo::dev_realm {

class RealmEcho {
 public:
  // Binds 127.0.0.1:port (0 = a free port); the loop starts at once.
  static std::expected<std::unique_ptr<RealmEcho>, std::string> start(std::uint16_t port);
  ~RealmEcho();
  RealmEcho(const RealmEcho&) = delete;
  RealmEcho& operator=(const RealmEcho&) = delete;

  std::uint16_t port() const { return port_; }
  void stop();  // idempotent

 private:
  RealmEcho(int socket, int wake_read, int wake_write, std::uint16_t port);
  void run();

  int socket_, wake_read_, wake_write_;
  std::uint16_t port_;
  std::jthread thread_;
};

}  // namespace orvo::dev_realm
