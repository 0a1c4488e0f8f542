#include "orvo/test/fake_login_service.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "orvo/test/test_pki.h"

namespace orvo::testing {
namespace {

// Compares ASCII letters without regard to case, so "content-type" matches "Content-Type".
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Shared by the server thread, which runs serve, and the test thread. The mutex guards stopping,
// script and log.
struct FakeLoginService::Impl {
  std::unique_ptr<httplib::Server> server;
  std::jthread thread;
  std::string scheme;
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  std::condition_variable released;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, Handler> script;
  std::vector<Request> log;

  // The request is logged before lookup, so unmatched requests also appear in requests(). The
  // handler is copied out and called without the lock, so a slow handler does not block on() or
  // requests().
  Reply answer(const Request& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      log.push_back(request);
      auto it = script.find({request.method, request.path});
      if (it == script.end()) return reply(404);
      handler = it->second;
    }
    return handler(request);
  }

  // True when stop() released the wait.
  bool wait_released(std::optional<std::chrono::milliseconds> at_most) {
    std::unique_lock lock(mutex);
    // wait_for gives the predicate's value: false when the time ran out before stop, true when
    // stop came.
    if (at_most) return released.wait_for(lock, *at_most, [this] { return stopping; });
    released.wait(lock, [this] { return stopping; });
    return true;
  }

  void serve(const httplib::Request& in, httplib::Response& out) {
    Request request;
    request.method = in.method;
    // Only the first '?' splits. "/a?b=1" gives path "/a" and query "b=1"; with no '?' the whole
    // target is the path and query stays empty.
    const auto q = in.target.find('?');
    request.path = in.target.substr(0, q);
    if (q != std::string::npos) request.query = in.target.substr(q + 1);
    for (const auto& [name, value] : in.headers) request.headers.emplace_back(name, value);
    request.body = in.body;

    // httplib would otherwise apply a Range header itself (turning a
    // scripted 200 into 206 or 416); the fake answers exactly as scripted.
    // The request object httplib passes is its own non-const local.
    const_cast<httplib::Request&>(in).ranges.clear();

    Reply reply = answer(request);
    if (reply.head_delay.count() > 0) wait_released(reply.head_delay);
    out.status = reply.status;
    std::string content_type;
    // Content-Type is held back because httplib takes it as an argument of the content setters;
    // every other header is set as given.
    for (const auto& [name, value] : reply.headers) {
      if (same_name(name, "Content-Type"))
        content_type = value;
      else
        out.set_header(name, value);
    }
    // The step is at least 1, so 0 acts as 1. The first call writes at once; each later call first
    // waits up to the pause and ends the stream if stop comes. For example, a 10-byte body with
    // step 4 goes out as 4, 4 and 2 bytes, and a last call signals done.
    if (reply.trickle_bytes) {
      out.set_chunked_content_provider(
          content_type.empty() ? "application/octet-stream" : content_type,
          [this, body = std::move(reply.body), step = std::max<std::size_t>(*reply.trickle_bytes, 1),
           pause = reply.trickle_pause](std::size_t offset, httplib::DataSink& sink) {
            if (offset > 0 && wait_released(pause)) return false;
            if (offset >= body.size()) {
              sink.done();
              return true;
            }
            return sink.write(body.data() + offset, std::min(step, body.size() - offset));
          });
      return;
    }
    // Content is set only when there is a body or a type, so an empty reply without Content-Type
    // carries no content.
    if (!reply.stall_after) {
      if (!reply.body.empty() || !content_type.empty()) out.set_content(reply.body, content_type);
      return;
    }
    // The prefix is clamped, so stall_after 5 on a 3-byte body sends all 3 bytes. After the
    // prefix, the provider blocks until stop and then abandons the response.
    const std::size_t first = std::min(*reply.stall_after, reply.body.size());
    out.set_chunked_content_provider(
        content_type.empty() ? "application/octet-stream" : content_type,
        [this, body = std::move(reply.body), first](std::size_t offset, httplib::DataSink& sink) {
          if (offset < first) return sink.write(body.data() + offset, first - offset);
          wait_released(std::nullopt);
          return false;
        });
  }
};

FakeLoginService::FakeLoginService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// A non-null pki selects HTTPS with its server certificate and key. Every common method routes to
// serve. The loop after the listen thread starts waits until the server runs, so base() answers as
// soon as start returns.
std::expected<std::unique_ptr<FakeLoginService>, std::string> FakeLoginService::start(const TestPki* pki) {
  auto impl = std::make_unique<Impl>();
  if (pki != nullptr) {
    impl->server = std::make_unique<httplib::SSLServer>(pki->server_cert(), pki->server_key());
    impl->scheme = "https";
  } else {
    impl->server = std::make_unique<httplib::Server>();
    impl->scheme = "http";
  }
  if (!impl->server->is_valid()) return std::unexpected("fake login service: the server could not be set up");
  // The raw pointer stays valid because Impl lives on the heap and the destructor joins the server
  // thread before Impl is freed.
  Impl* raw = impl.get();
  auto handler = [raw](const httplib::Request& in, httplib::Response& out) { raw->serve(in, out); };
  impl->server->Get(".*", handler)
      .Post(".*", handler)
      .Put(".*", handler)
      .Patch(".*", handler)
      .Delete(".*", handler)
      .Options(".*", handler);
  const int port = impl->server->bind_to_any_port("127.0.0.1");
  if (port <= 0) return std::unexpected("fake login service: cannot bind 127.0.0.1");
  impl->port = static_cast<std::uint16_t>(port);
  impl->thread = std::jthread([raw] { raw->server->listen_after_bind(); });
  while (!impl->server->is_running()) std::this_thread::yield();
  return std::unique_ptr<FakeLoginService>(new FakeLoginService(std::move(impl)));
}

FakeLoginService::~FakeLoginService() { stop(); }

// Each matching request gets a copy of the same reply. Registering the same method and path again
// replaces the earlier handler.
void FakeLoginService::on(std::string method, std::string path, Reply reply) {
  on(std::move(method), std::move(path), Handler([reply = std::move(reply)](const Request&) { return reply; }));
}

void FakeLoginService::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->script[{std::move(method), std::move(path)}] = std::move(handler);
}

std::vector<FakeLoginService::Request> FakeLoginService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::string FakeLoginService::base() const {
  return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port) + "/";
}

std::uint16_t FakeLoginService::port() const { return impl_->port; }

// stopping is set and waiters are woken before the server stops, so handlers stuck in a delay,
// trickle or stall return and the join can finish. A second call finds the thread already joined.
void FakeLoginService::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->released.notify_all();
  if (impl_->thread.joinable()) {
    impl_->server->stop();
    impl_->thread.join();
  }
}

}  // namespace orvo::testing
