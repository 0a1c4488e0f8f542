#pragma once
// An in-process HTTPS server on 127.0.0.1 and a free port that serves
// scripted replies and records every request. Without a PKI it speaks plain
// HTTP. No GoogleTest here: the development realm uses it too.
//
//   auto fake = FakeLoginService::start(&shared_pki());
//   ASSERT_TRUE(fake) << fake.error();
//   (*fake)->on("POST", "/account/session", FakeLoginService::reply(200, "{}"));
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvo::testing {

class TestPki;

class FakeLoginService {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  struct Request {
    std::string method, path, query;  // path as sent (not decoded), query without "?"
    Headers headers;
    std::string body;
  };

  struct Reply {
    int status = 200;
    Headers headers;
    std::string body;
    // Waits this long before sending the head (released at once by stop()).
    std::chrono::milliseconds head_delay{0};
    // Sends this many body bytes (chunked), then holds until stop().
    std::optional<std::size_t> stall_after;
    // Sends the body (chunked) this many bytes at a time, waiting
    // trickle_pause before each piece but the first (stop() ends the waits).
    std::optional<std::size_t> trickle_bytes;
    std::chrono::milliseconds trickle_pause{0};
  };

  using Handler = std::function<Reply(const Request&)>;

  // Shorthand for the common replies (the warnings forbid partly designated
  // initialisers of Reply).
  static Reply reply(int status, std::string body = {}, Headers headers = {}) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
  }

  // pki null: plain HTTP.
  static std::expected<std::unique_ptr<FakeLoginService>, std::string> start(const TestPki* pki);
  ~FakeLoginService();
  FakeLoginService(const FakeLoginService&) = delete;
  FakeLoginService& operator=(const FakeLoginService&) = delete;

  // Scripts (method, path); a second call for the same pair replaces the first.
  // An unscripted request gets 404 with an empty body.
  void on(std::string method, std::string path, Reply reply);
  void on(std::string method, std::string path, Handler handler);

  // A copy of every request so far, in arrival order.
  std::vector<Request> requests() const;

  // "https://127.0.0.1:PORT/" (or "http://..." without a PKI).
  std::string base() const;
  std::uint16_t port() const;
  // Releases delayed and stalled replies, then stops the server. Idempotent.
  void stop();

 private:
  struct Impl;
  explicit FakeLoginService(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvo::testing
