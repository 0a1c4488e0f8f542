/*
 * A loopback test proxy. An acceptor thread takes each connection and starts a worker thread that
 * reads the request head, records it, then refuses it, tunnels a CONNECT or forwards an
 * absolute-form request in origin form. Targets other than loopback get 403, and a loopback target
 * that cannot be reached gets 502. Options switch in a SOCKS 5 refusal, a fixed refusal status, or
 * `die_after`, which ends the whole proxy once that many bytes have gone back to clients. The
 * destructor and `die()` signal the workers through `stopping` and `dead_`, which they check at
 * least every `poll_ms`.
 */
#include "orvo/test/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

#include "loopback_listen.h"

namespace orvo::testing {
namespace {

// A relay or a head read looks at the proxy's state this often.
constexpr int poll_ms = 100;
// A client that sends no head within this long is dropped.
constexpr int head_wait_ms = 5000;

// ASCII-only lowering, used just to compare header names case-insensitively.
std::string lowered_name(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return out;
}

// `MSG_NOSIGNAL` makes a peer that has closed give an error instead of `SIGPIPE`. A zero-byte send
// also counts as failure.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct Target {
  std::string host;  // without brackets
  std::uint16_t port = 0;
};

// "host:port" or "[v6]:port"; only loopback hosts are taken.
std::optional<Target> loopback_target(std::string_view authority, std::uint16_t default_port) {
  // Example: "[::1]:8443" gives host "::1" and port 8443. "localhost" has no colon, so `rfind`
  // gives npos, the whole text becomes the host and the default port is kept.
  Target t;
  std::string_view port_text;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    t.host = std::string(authority.substr(1, close - 1));
    // After the ']' only ":port" is read; anything else there is ignored and the default port
    // stays.
    if (close + 1 < authority.size() && authority[close + 1] == ':') port_text = authority.substr(close + 2);
  } else {
    const auto colon = authority.rfind(':');
    t.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  t.port = default_port;
  if (!port_text.empty()) {
    unsigned value = 0;
    for (const char c : port_text) {
      // The bound is checked before each multiply, so `value` cannot wrap. "70000" passes the loop
      // but is rejected at 840, as is port 0.
      if (c < '0' || c > '9' || value > 65535) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    t.port = static_cast<std::uint16_t>(value);
  }
  // "localhost" is mapped to IPv4 only, so it never tries ::1.
  if (t.host == "localhost") t.host = "127.0.0.1";
  if (t.host != "127.0.0.1" && t.host != "::1") return std::nullopt;
  return t;
}

int connect_to(const Target& t) {
  if (t.host == "::1") {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(t.port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(t.port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

std::string status_only(int status) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Proxy Says No\r\n";
  // 407 carries a Basic challenge so clients see a proxy asking for credentials.
  if (status == 407) out += "Proxy-Authenticate: Basic realm=\"orvo test proxy\"\r\n";
  // "Connection: close" matches the worker closing the socket right after this answer.
  return out + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace

struct ConnectProxy::State {
  LoopbackListen listen;
  std::jthread acceptor;
  // Set only by the destructor; workers check it between polls.
  std::atomic<bool> stopping{false};
  // Guards `workers`, which the acceptor appends to while the destructor takes them.
  std::mutex workers_mutex;
  std::vector<std::jthread> workers;
};

std::expected<std::unique_ptr<ConnectProxy>, std::string> ConnectProxy::start(Options options) {
  std::unique_ptr<ConnectProxy> self(new ConnectProxy());
  self->options_ = options;
  self->state_ = std::make_unique<State>();
  auto listening = listen_on_loopback("connect proxy", 64);
  if (!listening) return std::unexpected(std::move(listening.error()));
  self->state_->listen = *listening;
  self->port_ = listening->port;
  // The thread is started last, once the socket and the port are set. It keeps a raw pointer,
  // which stays valid because the object lives on the heap until the destructor ends the thread.
  self->state_->acceptor = std::jthread([raw = self.get()] { raw->run(); });
  return self;
}

ConnectProxy::~ConnectProxy() {
  // Set first, so workers stuck in a head read or a relay return within one `poll_ms`.
  state_->stopping = true;
  stop_listening(state_->listen, &state_->acceptor);
  std::vector<std::jthread> workers;
  {
    std::lock_guard lock(state_->workers_mutex);
    // The threads are swapped out and joined outside the lock, so no join happens while the mutex
    // is held.
    workers.swap(state_->workers);
  }
  for (std::jthread& worker : workers)
    if (worker.joinable()) worker.join();
}

std::string ConnectProxy::address() const { return "http://" + host_port(); }
std::string ConnectProxy::host_port() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<ConnectProxy::Request> ConnectProxy::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ConnectProxy::die() {
  // `exchange` lets only the first caller act, even when several workers reach the limit at once.
  if (dead_.exchange(true)) return;
  // Refused from now on (a listening socket shut down takes no connection
  // and resets those not yet accepted); the acceptor, woken, closes it.
  ::shutdown(state_->listen.listen_fd, SHUT_RDWR);
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(state_->listen.wake_fd, &one, sizeof one);
}

void ConnectProxy::record(Request request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

void ConnectProxy::sent_back(std::uint64_t n) {
  // `+=` on the atomic gives the new total. With `die_after` 1000, totals of 600 then 1000 end the
  // proxy at the second call.
  const std::uint64_t total = relayed_ += n;
  if (options_.die_after && total >= *options_.die_after) die();
}

void ConnectProxy::run() {
  LoopbackListen& listen = state_->listen;
  // The wake descriptor comes first, so a stop or die wins over a connection that is also pending.
  pollfd fds[2] = {{listen.wake_fd, POLLIN, 0}, {listen.listen_fd, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) {
      // Woken to die, or to stop: either way no connection is taken again.
      if (dead_) {
        ::close(listen.listen_fd);
        listen.listen_fd = -1;
      }
      return;
    }
    if ((fds[1].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listen.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept, such as a connection reset before it was taken, just loops.
    if (fd < 0) continue;
    std::lock_guard lock(state_->workers_mutex);
    // One thread per connection, each closing its own descriptor. Finished threads stay in
    // `workers` until the destructor joins them.
    state_->workers.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

// Reads exactly `n` bytes, waiting a few seconds at most.
bool read_exactly(int fd, char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    // Each wait lasts up to `head_wait_ms`. A silence that long, an error or a closed peer all
    // give false.
    if (::poll(&p, 1, head_wait_ms) <= 0) return false;
    const ssize_t r = ::recv(fd, out + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// SOCKS 5 (RFC 1928): takes the greeting with "no authentication", reads
// the CONNECT request, and answers it with the refusal's reply code.
void ConnectProxy::refuse_socks(int fd) {
  char greeting[2];
  // The second greeting byte is the method count. The offered methods are read but ignored: "no
  // authentication" is always chosen.
  if (!read_exactly(fd, greeting, 2) || greeting[0] != 5) return;
  std::string methods(static_cast<unsigned char>(greeting[1]), '\0');
  if (!read_exactly(fd, methods.data(), methods.size())) return;
  if (!send_all(fd, std::string_view("\x05\x00", 2))) return;
  char request[4];
  if (!read_exactly(fd, request, 4)) return;
  std::size_t address = 0;
  // Address type 1 is 4 bytes and 4 is 16 bytes; 3 is a length-prefixed name. Any other type reads
  // just the two port bytes.
  if (request[3] == 1) address = 4;
  if (request[3] == 4) address = 16;
  if (request[3] == 3) {
    char length = 0;
    if (!read_exactly(fd, &length, 1)) return;
    address = static_cast<unsigned char>(length);
  }
  std::string rest(address + 2, '\0');
  if (!read_exactly(fd, rest.data(), rest.size())) return;
  record(Request{.line = "SOCKS5 CONNECT", .headers = {}});
  // VER 5, the refusal as REP, RSV 0, ATYP 1, then a zero IPv4 address and port: 10 bytes in all.
  const char reply[10] = {5, static_cast<char>(*options_.socks_refuse), 0, 1, 0, 0, 0, 0, 0, 0};
  send_all(fd, std::string_view(reply, sizeof reply));
}

void ConnectProxy::serve(int fd) {
  // SOCKS mode takes precedence over every other option.
  if (options_.socks_refuse) {
    refuse_socks(fd);
    return;
  }
  std::string head;
  char buf[16384];
  int waited = 0;
  // Reads up to the blank line or 64 KiB. `waited` grows only on idle polls and is never reset, so
  // 51 idle polls of 100 ms (5100 ms in total) drop the client.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    if (dead_ || state_->stopping || waited > head_wait_ms) return;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, poll_ms);
    if (ready == 0) waited += poll_ms;
    if (ready <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  const auto head_end = head.find("\r\n\r\n");
  // A head of 64 KiB or more without a blank line is dropped with no answer.
  if (head_end == std::string::npos) return;
  const std::string rest = head.substr(head_end + 4);
  const std::string_view whole(head.data(), head_end);
  Request request;
  std::size_t at = whole.find("\r\n");
  // The head excludes its final CRLFCRLF. The first line is the request line, and each later
  // CRLF-separated piece, the last running to the end, is one header.
  request.line = std::string(whole.substr(0, at));
  while (at != std::string_view::npos) {
    const std::size_t from = at + 2;
    at = whole.find("\r\n", from);
    request.headers.emplace_back(whole.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
  }
  // Recorded before any refusal, so tests also see the requests that were refused.
  record(request);
  if (options_.refuse) {
    send_all(fd, status_only(*options_.refuse));
    return;
  }

  const std::string_view line = request.line;
  const auto space = line.find(' ');
  const auto second = line.find(' ', space + 1);
  if (space == std::string_view::npos || second == std::string_view::npos) {
    send_all(fd, status_only(400));
    return;
  }
  const std::string_view method = line.substr(0, space);
  const std::string_view target = line.substr(space + 1, second - space - 1);
  if (method == "CONNECT") {
    // CONNECT defaults to port 443. A target off loopback gets 403, and a loopback target that
    // cannot be connected gets 502.
    const auto to = loopback_target(target, 443);
    const int server = to ? connect_to(*to) : -1;
    if (server < 0) {
      send_all(fd, status_only(to ? 502 : 403));
      return;
    }
    // The 200 goes out before `rest`, so bytes the client sent right after its head reach the
    // server only once the tunnel is up. Relaying starts only if both sends succeed.
    if (send_all(fd, "HTTP/1.1 200 Connection established\r\n\r\n") && send_all(server, rest)) relay(fd, server);
    ::close(server);
    return;
  }

  // "GET http://127.0.0.1:PORT/path HTTP/1.1": passed on in origin form,
  // one request per connection.
  constexpr std::string_view scheme = "http://";
  if (!target.starts_with(scheme)) {
    send_all(fd, status_only(400));
    return;
  }
  const std::string_view after = target.substr(scheme.size());
  const auto slash = after.find('/');
  // When there is no slash, `substr(0, npos)` takes the whole authority. The default port is 80.
  const auto to = loopback_target(after.substr(0, slash), 80);
  const int server = to ? connect_to(*to) : -1;
  if (server < 0) {
    send_all(fd, status_only(to ? 502 : 403));
    return;
  }
  std::string out = std::string(method) + " " +
                    std::string(slash == std::string_view::npos ? std::string_view("/") : after.substr(slash)) +
                    std::string(line.substr(second)) + "\r\n";
  for (const std::string& header : request.headers) {
    const std::string name = lowered_name(header.substr(0, header.find(':')));
    // Connection-related headers are dropped and every other header is passed on unchanged.
    if (name == "connection" || name == "proxy-connection" || name == "keep-alive") continue;
    out += header + "\r\n";
  }
  // "Connection: close" makes the server end after one answer, which ends the relay.
  out += "Connection: close\r\n\r\n" + rest;
  if (send_all(server, out)) relay(fd, server);
  ::close(server);
}

// Bytes both ways until both ends closed, or the proxy dies or stops.
void ConnectProxy::relay(int client, int server) {
  // Half-close handling: when one side ends, the other side's write half is shut so it sees end of
  // stream. The loop runs until both sides have ended.
  bool client_open = true;
  bool server_open = true;
  char buf[16384];
  while (client_open || server_open) {
    if (dead_ || state_->stopping) {
      ::shutdown(client, SHUT_RDWR);
      ::shutdown(server, SHUT_RDWR);
      return;
    }
    pollfd fds[2] = {{client, static_cast<short>(client_open ? POLLIN : 0), 0},
                     {server, static_cast<short>(server_open ? POLLIN : 0), 0}};
    const int ready = ::poll(fds, 2, poll_ms);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    for (int side = 0; side < 2; ++side) {
      // `POLLHUP` and `POLLERR` also lead to a `recv`, whose zero or negative result marks that
      // side closed.
      if ((fds[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const int from = side == 0 ? client : server;
      const int to = side == 0 ? server : client;
      const ssize_t n = ::recv(from, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        (side == 0 ? client_open : server_open) = false;
        ::shutdown(to, SHUT_WR);
        continue;
      }
      std::string_view bytes(buf, static_cast<std::size_t>(n));
      if (side == 1 && options_.die_after) {
        const std::uint64_t sent = relayed_.load();
        // The server's bytes are cut so the client total lands exactly on the limit. With
        // `die_after` 1000 and 900 already sent, a 16384-byte read sends only 100, and `sent_back`
        // then calls `die()`.
        const std::uint64_t left = sent >= *options_.die_after ? 0 : *options_.die_after - sent;
        if (bytes.size() > left) bytes = bytes.substr(0, static_cast<std::size_t>(left));
      }
      // On a failed send the relay returns without shutting down either socket; the caller and the
      // worker close them.
      if (!send_all(to, bytes)) return;
      // Only server-to-client bytes count toward `die_after`.
      if (side == 1) sent_back(bytes.size());
    }
  }
}

}  // namespace orvo::testing
