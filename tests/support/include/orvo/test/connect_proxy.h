#pragma once
// A small HTTP proxy on 127.0.0.1 and a free port, as a company network puts
// one in the way: CONNECT opens a tunnel ("200 Connection established", then
// bytes both ways), a request for an absolute http:// address is passed on
// (with "Connection: close") and its answer relayed. It reaches only
// loopback addresses; any other target gets a 403 of its own. It can refuse
// everything with one status (a 407 with its Proxy-Authenticate, as a proxy
// that wants a password) or, speaking SOCKS 5, refuse every connection with
// one reply code; and it can die: every connection closed and the port
// closed, at once or after it relayed some bytes of answers. Every
// request it took is recorded. No GoogleTest here. Stops on destruction.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvo::testing {

class ConnectProxy {
 public:
  struct Options {
    // Answer every request with this status (and nothing else) instead.
    std::optional<int> refuse;
    // Die once this many bytes of answers went back to clients, in all.
    std::optional<std::uint64_t> die_after;
    // Speak SOCKS 5 instead, and refuse every connection with this reply
    // code (2: not allowed by its rules, 4: host unreachable).
    std::optional<int> socks_refuse;
  };
  struct Request {
    std::string line;                  // "CONNECT 127.0.0.1:443 HTTP/1.1"
    std::vector<std::string> headers;  // as sent, "Cache-Control: no-cache"
  };

  static std::expected<std::unique_ptr<ConnectProxy>, std::string> start(Options options = {});
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // "http://127.0.0.1:PORT", for http_proxy and https_proxy.
  std::string address() const;
  // "127.0.0.1:PORT", as the launcher's texts name it.
  std::string host_port() const;
  std::uint16_t port() const { return port_; }
  std::vector<Request> requests() const;
  // Closes every connection and the port; later connections are refused.
  void die();
  bool dead() const { return dead_.load(); }

 private:
  ConnectProxy() = default;
  struct State;
  void run();
  void serve(int fd);
  void refuse_socks(int fd);
  void relay(int client, int server);
  void record(Request request);
  void sent_back(std::uint64_t n);
  Options options_;
  std::uint16_t port_ = 0;
  std::atomic<bool> dead_{false};
  std::atomic<std::uint64_t> relayed_{0};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::unique_ptr<State> state_;
};

}  // namespace orvo::testing
