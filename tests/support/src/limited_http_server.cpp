#include "orvo/test/limited_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvo::testing {

namespace fs = std::filesystem;

struct LimitedHttpServer::Impl {
  fs::path root;
  Options options;
  httplib::Server server;
  std::jthread thread;
  std::uint16_t port = 0;
  std::atomic<unsigned> busy{0};
  std::atomic<unsigned> peak{0};
  std::atomic<std::uint64_t> served{0};
  std::atomic<std::uint64_t> refused{0};

  void serve(const httplib::Request& in, httplib::Response& out) {
    const unsigned now = busy.fetch_add(1) + 1;
    if (now > options.at_once) {
      busy.fetch_sub(1);
      refused.fetch_add(1);
      out.status = options.status;
      if (options.retry_after) out.set_header("Retry-After", *options.retry_after);
      out.set_content("busy, try again later\n", "text/plain");
      return;
    }
    unsigned seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(options.work);
    // Let go before the answer is written: a client that waits for this
    // answer before it sends the next request never finds its own place
    // still taken.
    busy.fetch_sub(1);
    const std::string relative = in.path.substr(1);
    if (relative.find("..") != std::string::npos) {
      out.status = 404;
      return;
    }
    std::ifstream file(root / relative, std::ios::binary);
    if (!file) {
      out.status = 404;
      return;
    }
    std::stringstream bytes;
    bytes << file.rdbuf();
    served.fetch_add(1);
    out.set_content(bytes.str(), "application/octet-stream");
  }
};

LimitedHttpServer::LimitedHttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<LimitedHttpServer>, std::string> LimitedHttpServer::start(fs::path root,
                                                                                        Options options) {
  auto impl = std::make_unique<Impl>();
  impl->root = std::move(root);
  impl->options = std::move(options);
  // More threads than any client opens connections, so that a connection
  // is never kept waiting for one: only the limit above refuses.
  impl->server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // The head and the body go out in two writes: without this, Nagle's wait
  // for the client's delayed acknowledgement costs an answer 40 ms.
  impl->server.set_tcp_nodelay(true);
  Impl* raw = impl.get();
  impl->server.Get(".*", [raw](const httplib::Request& in, httplib::Response& out) { raw->serve(in, out); });
  const int port = impl->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return std::unexpected("limited server: cannot bind 127.0.0.1");
  impl->port = static_cast<std::uint16_t>(port);
  impl->thread = std::jthread([raw] { raw->server.listen_after_bind(); });
  while (!impl->server.is_running()) std::this_thread::yield();
  return std::unique_ptr<LimitedHttpServer>(new LimitedHttpServer(std::move(impl)));
}

LimitedHttpServer::~LimitedHttpServer() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string LimitedHttpServer::base() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/"; }
std::uint64_t LimitedHttpServer::served() const { return impl_->served.load(); }
std::uint64_t LimitedHttpServer::refused() const { return impl_->refused.load(); }
unsigned LimitedHttpServer::peak() const { return impl_->peak.load(); }

}  // namespace orvo::testing
