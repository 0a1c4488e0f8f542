#pragma once
// A TCP server on 127.0.0.1 and a free port that answers each request with
// the exact bytes its handler returns, then closes the connection: for the
// answers no real server gives on purpose (a body cut short, a head that
// lies about its length, a reply that is not HTTP at all). One connection
// at a time; every request is recorded. Stops on destruction.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvo::testing {

class RawHttpServer {
 public:
  struct Request {
    std::string method, path;          // path as sent
    std::optional<std::string> range;  // the Range header's value
  };
  // The bytes to send back, written as they are (head and body).
  using Handler = std::function<std::string(const Request&)>;

  static std::expected<std::unique_ptr<RawHttpServer>, std::string> start(Handler handler);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  // "http://127.0.0.1:PORT/".
  std::string base() const;
  std::uint16_t port() const { return port_; }
  std::vector<Request> requests() const;

  // A whole answer: status line, Content-Length of the body (unless
  // `length` says another), the extra header lines, the body.
  static std::string answer(int status, std::string_view body, const std::vector<std::string>& headers = {},
                            std::optional<std::uint64_t> length = std::nullopt);

 private:
  RawHttpServer() = default;
  void run();
  void serve(int fd);
  Handler handler_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

}  // namespace orvo::testing
