#pragma once
// A real nginx serving a folder on free loopback ports, over http and over
// https with the test PKI, for Range downloads against a real static server.
// Besides the root it serves:
//   /norange/...  the same tree with "max_ranges 0" (Range is ignored: 200)
//   /slow/...     the same tree with "limit_rate 1m"
//   /moved        "return 301 /file.bin"
// The access log has one line per request: "$request_uri $status $http_range
// $body_bytes_sent". No GoogleTest here: the development realm uses it too.
// Tests that need nginx fail (never skip) when it is missing.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvo::testing {

class TestPki;

class NginxServer {
 public:
  // extra_server_config goes into both server blocks as written,
  // extra_http_config into the http block before them (a limit's zone). nginx is
  // ended with SIGTERM when the thread that called start() ends (so a crashed
  // test leaves no nginx behind): start it from a thread that outlives it.
  static std::expected<std::unique_ptr<NginxServer>, std::string> start(std::filesystem::path root, const TestPki& pki,
                                                                        const std::string& extra_server_config = {},
                                                                        const std::string& extra_http_config = {});
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // "http://127.0.0.1:PORT/" and "https://127.0.0.1:PORT/".
  std::string http_base() const;
  std::string https_base() const;
  std::uint16_t http_port() const { return http_port_; }
  std::uint16_t https_port() const { return https_port_; }
  std::filesystem::path error_log() const { return dir_ / "error.log"; }
  std::vector<std::string> access_log_lines() const;
  // SIGTERM, then waits for the process. Idempotent; the destructor calls it.
  void stop();

 private:
  NginxServer() = default;
  std::filesystem::path dir_;  // config, logs, pid and temp folders
  std::uint16_t http_port_ = 0;
  std::uint16_t https_port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace orvo::testing
