#pragma once
// A scripted UDP peer on the loopback address for tests of UDP clients.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace orvo::testing {

using Datagram = std::vector<unsigned char>;

// Given the index of a received datagram (counted from 0) and its bytes,
// the datagrams to send back to its sender, in order.
using UdpEchoScript = std::function<std::vector<Datagram>(std::size_t index, std::span<const unsigned char> datagram)>;

// Sends every datagram back unchanged.
UdpEchoScript echo_all();

// Answers nothing.
UdpEchoScript silent();

// Binds the loopback address of its family with a free port and serves it
// on a thread of its own until it is destroyed. Every received datagram is
// recorded, then handed to the script, whose datagrams go back to the sender.
class UdpEcho {
 public:
  enum class Family { Ipv4, Ipv6 };

  // nullptr when the loopback address of `family` cannot be bound.
  static std::unique_ptr<UdpEcho> start(UdpEchoScript script = echo_all(), Family family = Family::Ipv4);

  UdpEcho(const UdpEcho&) = delete;
  UdpEcho& operator=(const UdpEcho&) = delete;
  ~UdpEcho();

  // "127.0.0.1:PORT", or "[::1]:PORT" for Ipv6.
  std::string address() const;
  std::uint16_t port() const { return port_; }

  // A copy of the datagrams received so far, in arrival order.
  std::vector<Datagram> received() const;

  // Sends a marker from another socket and waits (at most 10 s) until the
  // serving thread has seen it; after it, received() holds everything sent
  // to the fixture before. The marker is not recorded. False on time-out.
  bool sync();

 private:
  UdpEcho(int descriptor, Family family, std::uint16_t port, UdpEchoScript script);
  void serve(const std::stop_token& stop);
  void handle(std::span<const unsigned char> datagram, const void* sender, unsigned sender_size);

  int descriptor_;
  Family family_;
  std::uint16_t port_;
  UdpEchoScript script_;

  mutable std::mutex mutex_;
  std::condition_variable seen_;
  std::vector<Datagram> received_;
  std::uint64_t markers_sent_ = 0;
  std::uint64_t markers_seen_ = 0;

  std::jthread thread_;
};

}  // namespace orvo::testing
