#include "orvo/test/nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "orvo/test/test_pki.h"

namespace orvo::testing {
namespace {

namespace fs = std::filesystem;

// Binds port 0 to learn a port that is free right now. The socket is closed before nginx binds the
// port, so another process may take it first; start handles that by retrying.
std::expected<std::uint16_t, std::string> free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("nginx fixture: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  if (!ok) return std::unexpected("nginx fixture: no free port");
  return ntohs(addr.sin_port);
}

// A successful connect means something listens on the port; start uses this to tell that nginx is
// ready.
bool can_connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Looks through each PATH entry, then three sbin folders, for an executable named nginx.
std::optional<fs::path> find_nginx() {
  if (const char* path = std::getenv("PATH")) {
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
      if (dir.empty()) continue;
      fs::path candidate = fs::path(dir) / "nginx";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/local/sbin"}) {
    fs::path candidate = fs::path(dir) / "nginx";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pid, a per-process counter and a random number keep names apart across processes and across
// servers in one process.
fs::path make_dir() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const fs::path dir = fs::temp_directory_path() / ("orvo-nginx-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(counter++) + "-" + std::to_string(random()));
  fs::create_directories(dir);
  return dir;
}

// master_process off makes the forked process the one that serves, so stop's SIGTERM reaches it
// directly. Every path nginx writes (pid, logs, temp files) is inside dir. Both servers share the
// same locations: /norange/ serves root with ranges turned off, /slow/ throttles to one megabyte
// per second, and /moved redirects to /file.bin. extra goes inside each server block and
// extra_http inside the http block. Each access log line holds the request URI, status, Range
// header and bytes sent.
std::string config_text(const fs::path& dir, const fs::path& root, std::uint16_t http, std::uint16_t https,
                        const std::string& extra, const std::string& extra_http) {
  const std::string r = root.string();
  const std::string d = dir.string();
  // clang-format off
  std::string locations =
      "    root \"" + r + "\";\n"
      "    location /norange/ { alias \"" + r + "/\"; max_ranges 0; }\n"
      "    location /slow/ { alias \"" + r + "/\"; limit_rate 1m; }\n"
      "    location = /moved { return 301 /file.bin; }\n" +
      extra + "\n";
  return "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         "pid \"" + d + "/nginx.pid\";\nerror_log \"" + d + "/error.log\" info;\n"
         "events { worker_connections 512; }\n"
         "http {\n"
         "  types { application/octet-stream bin; application/json json; }\n"
         "  default_type application/octet-stream;\n"
         "  log_format orvo '$request_uri $status $http_range $body_bytes_sent';\n"
         "  access_log \"" + d + "/access.log\" orvo;\n"
         "  client_body_temp_path \"" + d + "/client_body\";\n"
         "  proxy_temp_path \"" + d + "/proxy\";\n"
         "  fastcgi_temp_path \"" + d + "/fastcgi\";\n"
         "  uwsgi_temp_path \"" + d + "/uwsgi\";\n"
         "  scgi_temp_path \"" + d + "/scgi\";\n"
         "  sendfile on;\n  keepalive_requests 10000;\n" + extra_http + "\n"
         "  server {\n    listen 127.0.0.1:" + std::to_string(http) + ";\n" + locations + "  }\n"
         "  server {\n    listen 127.0.0.1:" + std::to_string(https) + " ssl;\n"
         "    ssl_certificate \"" + d + "/server.crt\";\n"
         "    ssl_certificate_key \"" + d + "/server.key\";\n" + locations + "  }\n"
         "}\n";
  // clang-format on
}

}  // namespace

std::expected<std::unique_ptr<NginxServer>, std::string> NginxServer::start(fs::path root, const TestPki& pki,
                                                                            const std::string& extra_server_config,
                                                                            const std::string& extra_http_config) {
  const auto binary = find_nginx();
  if (!binary) return std::unexpected("nginx is not installed: run scripts/setup (it installs nginx-light)");
  std::unique_ptr<NginxServer> self(new NginxServer());
  self->dir_ = make_dir();
  if (auto written = pki.write_server_files(self->dir_); !written) return std::unexpected(written.error());
  // A relative root would be resolved by nginx against its own prefix, not against the test's
  // working folder.
  root = fs::absolute(root);

  std::string last_error;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto http = free_port();
    auto https = free_port();
    if (!http || !https) return std::unexpected(http ? https.error() : http.error());
    // Two identical ports cannot both be bound; this case still uses up one of the three attempts.
    if (*http == *https) continue;
    const fs::path conf = self->dir_ / "nginx.conf";
    std::ofstream(conf, std::ios::trunc) << config_text(self->dir_, root, *http, *https, extra_server_config,
                                                        extra_http_config);
    std::error_code ignored;
    // Removing the old log makes a failed attempt's text its own.
    fs::remove(self->error_log(), ignored);

    // Built before fork so the child needs no allocation between fork and exec.
    const std::string err = self->error_log().string(), conf_s = conf.string(), prefix = self->dir_.string() + "/",
                      bin = binary->string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected("nginx fixture: fork failed");
    if (pid == 0) {
      // A test process that dies must not leave nginx behind. A parent that
      // died before prctl took effect would send no signal: end at once.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      // Standard streams go to /dev/null, while nginx's own errors reach the -e file, and -p makes
      // dir the prefix. If exec fails, the child exits with 127, which start sees as an early
      // exit.
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      ::execl(bin.c_str(), bin.c_str(), "-e", err.c_str(), "-c", conf_s.c_str(), "-p", prefix.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    self->pid_ = pid;
    self->http_port_ = *http;
    self->https_port_ = *https;
    // A cap only so that a broken start fails clearly instead of hanging.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool exited = false;
    while (std::chrono::steady_clock::now() < give_up) {
      int status = 0;
      // WNOHANG reaps the child if it has ended and does not wait otherwise.
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        break;
      }
      if (can_connect(*http) && can_connect(*https)) return self;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!exited) {
      self->stop();
      return std::unexpected("nginx fixture: nginx did not start listening; see " + self->error_log().string());
    }
    // The child was already reaped, so stop must not signal or wait for this pid.
    self->pid_ = -1;
    last_error = read_text(self->error_log());
    // Only a lost port is worth another try; any other error ends the loop with its log text.
    if (last_error.find("Address already in use") == std::string::npos) break;
  }
  // last_error stays empty when every attempt drew two equal ports.
  return std::unexpected("nginx fixture: nginx did not start: " + last_error);
}

NginxServer::~NginxServer() {
  stop();
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

void NginxServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Waits until the child is reaped, repeating only when a signal interrupts the wait.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::string NginxServer::http_base() const { return "http://127.0.0.1:" + std::to_string(http_port_) + "/"; }
std::string NginxServer::https_base() const { return "https://127.0.0.1:" + std::to_string(https_port_) + "/"; }

// Reads the whole file on each call; the lines follow the orvo log_format.
std::vector<std::string> NginxServer::access_log_lines() const {
  std::ifstream in(dir_ / "access.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace orvo::testing
