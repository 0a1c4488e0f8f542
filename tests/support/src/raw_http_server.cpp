#include "orvo/test/raw_http_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

#include "loopback_listen.h"

namespace orvo::testing {
namespace {

// Lowercases ASCII letters only, so header names match in any case.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return out;
}

// The request line and the Range header of a head ending in CRLF CRLF.
RawHttpServer::Request parse_head(std::string_view head) {
  // For "GET /a HTTP/1.1" the method is GET and the path /a. A line with no space gives the whole
  // line as the method and an empty path. When several Range headers appear, the last one wins;
  // leading spaces are trimmed and trailing ones kept.
  RawHttpServer::Request request;
  const auto line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const auto space = line.find(' ');
  request.method = std::string(line.substr(0, space));
  if (space != std::string_view::npos) {
    const auto second = line.find(' ', space + 1);
    request.path = std::string(line.substr(space + 1, second - space - 1));
  }
  std::size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    const auto end = head.find("\r\n", at);
    const std::string_view header = head.substr(at, end - at);
    at = end == std::string_view::npos ? head.size() : end + 2;
    const auto colon = header.find(':');
    if (colon == std::string_view::npos || lowered(header.substr(0, colon)) != "range") continue;
    std::string_view value = header.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    request.range = std::string(value);
  }
  return request;
}

// MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. On any error or zero-byte
// send, the rest is dropped.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

struct RawHttpServer::Thread {
  std::jthread thread;
};

std::expected<std::unique_ptr<RawHttpServer>, std::string> RawHttpServer::start(Handler handler) {
  std::unique_ptr<RawHttpServer> self(new RawHttpServer());
  self->handler_ = std::move(handler);
  if (auto failed = listen_on_loopback("raw http server", 64, self->listen_fd_, self->wake_fd_, self->port_))
    return std::unexpected(std::move(*failed));
  self->thread_ = std::make_unique<Thread>();
  // The raw pointer stays valid because the object lives on the heap and its destructor joins the
  // thread before the members go.
  self->thread_->thread = std::jthread([raw = self.get()] { raw->run(); });
  return self;
}

RawHttpServer::~RawHttpServer() {
  LoopbackListen listening{listen_fd_, wake_fd_, port_};
  stop_listening(listening, thread_ ? &thread_->thread : nullptr);
}

std::string RawHttpServer::base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::vector<RawHttpServer::Request> RawHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// When length is given it replaces body.size() in Content-Length, so an answer can announce more
// or fewer bytes than it carries.
std::string RawHttpServer::answer(int status, std::string_view body, const std::vector<std::string>& headers,
                                  std::optional<std::uint64_t> length) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
  out += "Content-Length: " + std::to_string(length.value_or(body.size())) + "\r\n";
  for (const std::string& header : headers) out += header + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

void RawHttpServer::run() {
  pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the eventfd, including an error, ends the thread before another accept.
    if (fds[0].revents != 0) return;
    if ((fds[1].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
    ::close(fd);
  }
}

// Reads the head (for at most a few seconds of silence), answers, and
// closes: a client that keeps nothing open cannot hold the one thread.
void RawHttpServer::serve(int fd) {
  std::string head;
  char buf[4096];
  // Stops at the blank line that ends the head, or at 64 KiB. Bytes past the head that arrive in
  // the same chunk are kept and passed to parse_head too.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  const Request request = parse_head(head);
  {
    // Recorded before the handler runs, so requests() shows it even while the handler is still
    // working.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  write_all(fd, handler_(request));
  ::shutdown(fd, SHUT_WR);
  // Drains what the client still sends, so the close is a FIN, not a reset
  // that could throw away the answer's last bytes before the client read them.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return;
    if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
}

}  // namespace orvo::testing
