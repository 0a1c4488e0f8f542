// Every socket call of the ping lives in this file.
#include "orvo/proto/udp_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "orvo/base/port.h"

namespace orvo::proto {

namespace {

struct HostPort {
  std::string host;
  std::string port;
};

// Splits at the last ":"; the port must be a port text, the host not empty,
// and brackets around an IPv6 host come off.
std::optional<HostPort> split_address(std::string_view address) {
  // Uses the last colon, so "[::1]:9000" splits into "[::1]" and "9000".
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  const auto port = orvo::base::parse_port_text(address.substr(colon + 1));
  if (!port) {
    return std::nullopt;
  }
  std::string_view host = address.substr(0, colon);
  const bool opens = host.starts_with('[');
  const bool closes = host.ends_with(']');
  // Refuses a host with only one bracket.
  if (opens != closes || (opens && host.size() < 2)) {
    return std::nullopt;
  }
  if (opens) {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) {
    return std::nullopt;
  }
  // The checked number, never the text: getaddrinfo takes " 80" and
  // wraps "65536" to 0.
  return HostPort{std::string(host), std::to_string(*port)};
}

// Lets unique_ptr free the whole getaddrinfo result list.
struct AddrInfoFree {
  void operator()(addrinfo* info) const noexcept { freeaddrinfo(info); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// Asks for datagram addresses of either IP family; AI_NUMERICSERV accepts only the numeric port
// text that split_address produced. A failed lookup gives nullptr.
AddrInfoList resolve(const HostPort& target) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &found) != 0) {
    return nullptr;
  }
  return AddrInfoList(found);
}

// Binds to the wildcard address with port 0, so the kernel picks an ephemeral port. Families other
// than IPv4 and IPv6 fail.
bool bind_unspecified(int descriptor, int family) {
  if (family == AF_INET) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    return ::bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
  }
  if (family == AF_INET6) {
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_any;
    local.sin6_port = 0;
    return ::bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
  }
  return false;
}

}  // namespace

// A zero SO_RCVTIMEO means waiting forever, so time left is rounded up to whole microseconds and
// at least 1. For example, 1500 ns gives 0 s and 2 µs, 2.5 s gives 2 s and 500000 µs, and any
// negative value gives 1 µs.
timeval receive_timeout_value(std::chrono::nanoseconds time_left) {
  using namespace std::chrono;
  auto micros = ceil<microseconds>(time_left);
  if (micros < microseconds(1)) {
    micros = microseconds(1);
  }
  const auto whole = duration_cast<seconds>(micros);
  timeval value{};
  value.tv_sec = static_cast<time_t>(whole.count());
  value.tv_usec = static_cast<suseconds_t>((micros - whole).count());
  return value;
}

// Only the first resolved address is tried.
std::optional<UdpSocket> UdpSocket::connect_to(std::string_view address) {
  const auto target = split_address(address);
  if (!target) {
    return std::nullopt;
  }
  const AddrInfoList found = resolve(*target);
  if (!found) {
    return std::nullopt;
  }
  const addrinfo& first = *found;
  const int descriptor = ::socket(first.ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    return std::nullopt;
  }
  // The descriptor is wrapped before bind and connect, so each early return closes it through the
  // destructor.
  UdpSocket socket(descriptor);
  if (!bind_unspecified(descriptor, first.ai_family)) {
    return std::nullopt;
  }
  if (::connect(descriptor, first.ai_addr, first.ai_addrlen) != 0) {
    return std::nullopt;
  }
  return socket;
}

// -1 marks a socket that owns no descriptor.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

UdpSocket::~UdpSocket() { close(); }

// Safe to call repeatedly; after the first call, the descriptor is -1.
void UdpSocket::close() noexcept {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
    descriptor_ = -1;
  }
}

bool UdpSocket::send(std::span<const unsigned char> datagram) {
  // MSG_NOSIGNAL stops a failed send from raising SIGPIPE, and a partial send counts as failure.
  const ssize_t sent = ::send(descriptor_, datagram.data(), datagram.size(), MSG_NOSIGNAL);
  return sent >= 0 && static_cast<std::size_t>(sent) == datagram.size();
}

bool UdpSocket::set_receive_timeout(std::chrono::nanoseconds time_left) {
  const timeval value = receive_timeout_value(time_left);
  return ::setsockopt(descriptor_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0;
}

// An empty datagram gives 0 bytes.
std::expected<std::size_t, ReceiveFailure> UdpSocket::receive(std::span<unsigned char> buffer) {
  const ssize_t got = ::recv(descriptor_, buffer.data(), buffer.size(), 0);
  if (got >= 0) {
    return static_cast<std::size_t>(got);
  }
  // errno is read directly after recv, before any other call can change it.
  if (errno == EINTR) {
    return std::unexpected(ReceiveFailure::Interrupted);
  }
  return std::unexpected(ReceiveFailure::Failed);
}

}  // namespace orvo::proto
