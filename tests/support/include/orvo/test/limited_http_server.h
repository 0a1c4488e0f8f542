#pragma once
// An HTTP server on 127.0.0.1 and a free port that serves a folder but lets
// only so many requests run at once, as a shared host or a CDN under load
// does: a request beyond that gets a 503 (or a 429, with a Retry-After when
// one is set) at once. Each request that is served holds its place for a
// moment (`work`), so that clients that send requests side by side really
// overlap. Range requests are honoured. No GoogleTest here: the install
// benchmark uses it too. Stops on destruction.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orvo::testing {

class LimitedHttpServer {
 public:
  struct Options {
    unsigned at_once = 2;
    int status = 503;                        // the answer beyond `at_once`
    std::optional<std::string> retry_after;  // its Retry-After, as sent
    std::chrono::microseconds work{2000};
  };

  static std::expected<std::unique_ptr<LimitedHttpServer>, std::string> start(std::filesystem::path root,
                                                                              Options options);
  ~LimitedHttpServer();
  LimitedHttpServer(const LimitedHttpServer&) = delete;
  LimitedHttpServer& operator=(const LimitedHttpServer&) = delete;

  // "http://127.0.0.1:PORT/".
  std::string base() const;
  std::uint64_t served() const;   // answers with a file (or its part)
  std::uint64_t refused() const;  // answers of `status`
  unsigned peak() const;          // the most requests served at once

  struct Impl;

 private:
  explicit LimitedHttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvo::testing
