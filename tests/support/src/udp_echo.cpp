/*
 * Runs a UDP server on a loopback port for tests. A background thread polls the socket, records
 * each datagram it receives, and answers the sender with whatever the script returns for that
 * datagram's index, or with an echo when no script is set. start binds the socket to a free port
 * before the object exists. The destructor stops the thread before it closes the socket the thread
 * reads. sync lets a test wait for the thread to catch up: it sends a numbered marker and blocks
 * until the thread reports that number, and markers are never recorded or answered.
 */
#include "orvo/test/udp_echo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string_view>

namespace orvo::testing {

namespace {

// The explicit length keeps the NUL bytes inside the prefix; built from the bare literal, the view
// would stop at the first NUL and be empty.
constexpr std::string_view marker_prefix{"\0orvo-udp-echo-sync\0", 20};
// The prefix plus an eight-byte number, 28 bytes in all; only datagrams of exactly this size can
// be markers.
constexpr std::size_t marker_size = marker_prefix.size() + 8;

Datagram make_marker(std::uint64_t number) {
  Datagram marker(marker_prefix.begin(), marker_prefix.end());
  for (int i = 0; i < 8; ++i) {
    // Least significant byte first: number 258 gives the bytes 02 01 followed by six zero bytes.
    marker.push_back(static_cast<unsigned char>((number >> (8 * i)) & 0xFFU));
  }
  return marker;
}

// The marker's number, or 0 for any other datagram (markers count from 1).
std::uint64_t marker_number(std::span<const unsigned char> datagram) {
  // A datagram of any other size, or one whose first 20 bytes differ from the prefix, counts as
  // ordinary traffic.
  if (datagram.size() != marker_size || !std::ranges::equal(datagram.first(marker_prefix.size()), marker_prefix)) {
    return 0;
  }
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    number |= static_cast<std::uint64_t>(datagram[marker_prefix.size() + i]) << (8 * i);
  }
  return number;
}

// The loopback address of the family with the given port.
sockaddr_storage loopback(UdpEcho::Family family, std::uint16_t port, socklen_t& size) {
  sockaddr_storage address{};
  if (family == UdpEcho::Family::Ipv4) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4.sin_port = htons(port);
    size = sizeof(sockaddr_in);
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(port);
    size = sizeof(sockaddr_in6);
  }
  return address;
}

int family_code(UdpEcho::Family family) { return family == UdpEcho::Family::Ipv4 ? AF_INET : AF_INET6; }

std::uint16_t bound_port(int descriptor) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 0;
  }
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

}  // namespace

UdpEchoScript echo_all() {
  return [](std::size_t, std::span<const unsigned char> datagram) {
    return std::vector<Datagram>{Datagram(datagram.begin(), datagram.end())};
  };
}

UdpEchoScript silent() {
  return [](std::size_t, std::span<const unsigned char>) { return std::vector<Datagram>{}; };
}

std::unique_ptr<UdpEcho> UdpEcho::start(UdpEchoScript script, Family family) {
  const int descriptor = ::socket(family_code(family), SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    return nullptr;
  }
  socklen_t size = 0;
  const sockaddr_storage address = loopback(family, 0, size);
  // Binding to port 0 lets the kernel pick a free port, which bound_port then reads back. A result
  // of 0 means either bind or getsockname failed.
  const std::uint16_t port =
      ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), size) == 0 ? bound_port(descriptor) : 0;
  // Either failure closes the descriptor here, because no object exists yet whose destructor would
  // close it.
  if (port == 0) {
    ::close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<UdpEcho>(new UdpEcho(descriptor, family, port, std::move(script)));
}

// The thread starts serving during construction, so the server is answering as soon as start
// returns.
UdpEcho::UdpEcho(int descriptor, Family family, std::uint16_t port, UdpEchoScript script)
    : descriptor_(descriptor),
      family_(family),
      port_(port),
      script_(std::move(script)),
      thread_([this](const std::stop_token& stop) { serve(stop); }) {}

UdpEcho::~UdpEcho() {
  // serve checks the stop token between polls of at most 50 ms, so the join waits about that long
  // at most. The descriptor is closed only once the thread can no longer read it.
  thread_.request_stop();
  if (thread_.joinable()) {
    thread_.join();
  }
  ::close(descriptor_);
}

std::string UdpEcho::address() const {
  const std::string host = family_ == Family::Ipv4 ? "127.0.0.1" : "[::1]";
  return host + ":" + std::to_string(port_);
}

std::vector<Datagram> UdpEcho::received() const {
  const std::scoped_lock lock(mutex_);
  return received_;
}

bool UdpEcho::sync() {
  std::uint64_t number = 0;
  {
    const std::scoped_lock lock(mutex_);
    // Each call takes the next number, starting at 1, so concurrent syncs each wait for their own
    // marker.
    number = ++markers_sent_;
  }
  const int sender = ::socket(family_code(family_), SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sender < 0) {
    return false;
  }
  socklen_t size = 0;
  const sockaddr_storage target = loopback(family_, port_, size);
  const Datagram marker = make_marker(number);
  const ssize_t sent =
      ::sendto(sender, marker.data(), marker.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target), size);
  ::close(sender);
  // After a short or failed send no marker will arrive, so waiting would only end in the timeout.
  if (sent != static_cast<ssize_t>(marker.size())) {
    return false;
  }
  std::unique_lock lock(mutex_);
  // Returns true once this marker or a later one has been seen, and false after ten seconds. Seen
  // numbers only rise, so a later sync's marker also releases an earlier waiter.
  return seen_.wait_for(lock, std::chrono::seconds(10), [&] { return markers_seen_ >= number; });
}

void UdpEcho::serve(const std::stop_token& stop) {
  // Large enough for any UDP datagram, so nothing is cut.
  std::vector<unsigned char> buffer(65536);
  while (!stop.stop_requested()) {
    pollfd waiting{.fd = descriptor_, .events = POLLIN, .revents = 0};
    // Timeouts and poll errors loop back to the stop check, so the thread never blocks in
    // recvfrom.
    if (::poll(&waiting, 1, 50) <= 0) {
      continue;
    }
    sockaddr_storage sender{};
    socklen_t sender_size = sizeof sender;
    const ssize_t got = ::recvfrom(descriptor_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&sender), &sender_size);
    if (got < 0) {
      continue;
    }
    // Only the bytes actually received are passed on. sender lives in this frame and is used only
    // during handle.
    handle(std::span(buffer).first(static_cast<std::size_t>(got)), &sender, sender_size);
  }
}

void UdpEcho::handle(std::span<const unsigned char> datagram, const void* sender, unsigned sender_size) {
  if (const std::uint64_t number = marker_number(datagram); number != 0) {
    const std::scoped_lock lock(mutex_);
    // max keeps the count from moving back if markers arrive out of order. notify_all wakes every
    // waiting sync, and each one rechecks its own number.
    markers_seen_ = std::max(markers_seen_, number);
    seen_.notify_all();
    return;
  }
  std::size_t index = 0;
  {
    const std::scoped_lock lock(mutex_);
    // The datagram's position in received_ becomes its index, taken under the same lock that
    // stores it.
    index = received_.size();
    received_.emplace_back(datagram.begin(), datagram.end());
  }
  // The script runs outside the lock, so it does not block received() or sync(). Each datagram it
  // returns goes back to the sender as a separate reply, and an empty vector sends nothing.
  const std::vector<Datagram> replies = script_ ? script_(index, datagram) : echo_all()(index, datagram);
  for (const Datagram& reply : replies) {
    ::sendto(descriptor_, reply.data(), reply.size(), MSG_NOSIGNAL, static_cast<const sockaddr*>(sender),
             static_cast<socklen_t>(sender_size));
  }
}

}  // namespace orvo::testing
