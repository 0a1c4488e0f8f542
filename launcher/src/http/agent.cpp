#include "orvo/launcher/http/agent.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "curl_support.h"
#include "root_store.h"

namespace orvo::launcher {

// Idle handle pairs of finished transfers. The multi handle keeps the
// connection cache, so a later request to the same server skips the TCP and
// TLS set-up. A pair is used by one transfer at a time.
class HandlePool {
 public:
  struct Pair {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
  };
  HandlePool() = default;
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;
  ~HandlePool() {
    for (Pair& pair : idle_) destroy(pair);
  }

  Pair take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Pair pair = idle_.back();
        idle_.pop_back();
        return pair;
      }
    }
    return Pair{curl_multi_init(), curl_easy_init()};
  }

  // The easy handle must be removed from its multi handle already.
  void give_back(Pair pair) {
    curl_easy_reset(pair.easy);
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < max_idle) {
        idle_.push_back(pair);
        return;
      }
    }
    destroy(pair);
  }

  static void destroy(Pair pair) {
    if (pair.easy != nullptr) curl_easy_cleanup(pair.easy);
    if (pair.multi != nullptr) curl_multi_cleanup(pair.multi);
  }

 private:
  static constexpr std::size_t max_idle = 8;
  std::mutex mutex_;
  std::vector<Pair> idle_;
};

namespace {

using Clock = std::chrono::steady_clock;

// Above this much unread body the transfer pauses until the reader drains it;
// the rest waits in the socket. One read of the install's (256 KiB) takes it
// whole, so a worker holds at most this and the string's next capacity
// step: at 1 MiB four workers' buffers and their growth copies came to
// about 10 MiB of the install's peak, for no gain in speed.
constexpr std::size_t pause_above = std::size_t{256} << 10;
// Once the bytes read off the front pass this much, and the unread rest,
// they are dropped: a reader that keeps up then holds a small buffer instead
// of one that grows until it happens to be drained completely, and moving
// the rest forward costs no more than the bytes read since the last drop.
constexpr std::size_t drop_read_above = std::size_t{64} << 10;
// libcurl's receive buffer (its default is 16 KiB). At 16 KiB a small file's
// head and body take two reads and their polls, a large file one poll and
// read per 16 KiB; at 64 KiB a file of 16 KiB comes in one read and a large
// one in a quarter of the calls, for 48 KiB more per handle.
constexpr long receive_buffer = 64L << 10;

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

class MemoryReader final : public BodyReader {
 public:
  explicit MemoryReader(std::string body) : body_(std::move(body)) {}
  std::expected<std::size_t, IoError> read(std::span<std::byte> buf) override {
    const std::size_t n = std::min(buf.size(), body_.size() - pos_);
    std::memcpy(buf.data(), body_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string body_;
  std::size_t pos_ = 0;
};

// Fails a body that brings fewer than `bytes` in any `window` of waiting.
// The clock runs only while the caller waits for body bytes (time the reader
// spends elsewhere, on disk or hashing, is not the server's), so it is a
// sum of waits, advanced by the pump.
class LowSpeedGuard {
 public:
  explicit LowSpeedGuard(LowSpeedLimit limit) : limit_(limit) {}

  void waited(Clock::duration d) { clock_ += d; }

  void arrived(std::size_t n) {
    total_ += n;
    chunks_.push_back(Chunk{clock_, total_});
    // Keep only the chunks that hold the last `bytes` bytes: the front one
    // holds the oldest of them.
    while (chunks_.size() > 1 && total_ - chunks_.front().end >= limit_.bytes) chunks_.pop_front();
  }

  // Fewer than `bytes` arrived in the last `window` of waiting.
  bool too_slow() const {
    const Clock::duration since = total_ < limit_.bytes || chunks_.empty() ? clock_ : clock_ - chunks_.front().at;
    return since > limit_.window;
  }

 private:
  struct Chunk {
    Clock::duration at;  // the wait clock when it arrived
    std::uint64_t end;   // bytes in all, this chunk included
  };
  LowSpeedLimit limit_;
  Clock::duration clock_{0};
  std::uint64_t total_ = 0;
  std::deque<Chunk> chunks_;
};

struct CurlSlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One request on its own multi and easy handle, pumped by the caller's
// thread. The head timer and the stall timer are ours; curl enforces the
// whole-exchange and connect time-outs.
class Transfer {
 public:
  Transfer(std::string url, const AgentOptions& options, std::shared_ptr<HandlePool> pool)
      : url_(std::move(url)), options_(options), pool_(std::move(pool)) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // A transfer that ended well leaves its connection to the pool; any other
  // (failed, abandoned mid-body) closes it.
  ~Transfer() {
    if (added_) curl_multi_remove_handle(multi_, easy_);
    const HandlePool::Pair pair{multi_, easy_};
    if (done_ && rc_ == CURLE_OK && multi_ != nullptr && easy_ != nullptr)
      pool_->give_back(pair);
    else
      HandlePool::destroy(pair);
  }

  std::optional<HttpFailure> start(const RootStore& roots, const std::string_view* body,
                                   std::span<const std::string> headers) {
    curl_init_once();
    const HandlePool::Pair pair = pool_->take();
    multi_ = pair.multi;
    easy_ = pair.easy;
    if (easy_ == nullptr || multi_ == nullptr) return HttpFailure::of(HttpFailureKind::Other, "curl could not start");
    error_buffer_[0] = '\0';
    curl_slist* list = nullptr;
    for (const std::string& line : headers) list = curl_slist_append(list, line.c_str());
    // No 100-continue round trip before a body.
    if (body != nullptr) list = curl_slist_append(list, "Expect:");
    headers_.reset(list);
    bool ok = set_common_options(easy_, url_, roots, error_buffer_) &&
              curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str()) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_.get()) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_body) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &Transfer::on_prereq) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, receive_buffer) == CURLE_OK;
    if (ok && options_.whole) ok = curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, ms(*options_.whole)) == CURLE_OK;
    if (ok && options_.connect)
      ok = curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, ms(*options_.connect)) == CURLE_OK;
    if (ok && options_.user_agent)
      ok = curl_easy_setopt(easy_, CURLOPT_USERAGENT, options_.user_agent->c_str()) == CURLE_OK;
    if (ok && body != nullptr) {
      ok = curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size())) == CURLE_OK &&
           // The size is set just above: curl copies that many bytes, not up to a NUL.
           // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
           curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, body->data()) == CURLE_OK;
    }
    if (!ok) return HttpFailure::of(HttpFailureKind::Request, "libcurl refused an option");
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
      return HttpFailure::of(HttpFailureKind::Other, "curl could not start");
    added_ = true;
    return std::nullopt;
  }

  // Pumps until the final answer's head arrived (or, buffering, the whole body).
  std::optional<HttpFailure> wait_for_head() {
    while (!head_done_ && !done_) {
      if (options_.head && sent_ && Clock::now() - *sent_ > *options_.head)
        return through_route(HttpFailure::timed_out(TimeoutKind::ReceiveResponse));
      pump();
    }
    // A streamed body that came and broke before its head was handed over
    // (a short body and a close, all in one read) is still the answer: its
    // reader gives the bytes that came, then the failure, so a download
    // keeps what arrived.
    if (done_ && rc_ != CURLE_OK && (!head_done_ || options_.buffer_limit)) return curl_failure(rc_, context());
    if (!head_done_) return HttpFailure::of(HttpFailureKind::Protocol, "the answer had no head");
    if (!options_.buffer_limit) return std::nullopt;
    auto last_progress = Clock::now();
    std::size_t seen = buffer_.size();
    while (!done_) {
      pump_body();
      if (buffer_.size() != seen) {
        seen = buffer_.size();
        last_progress = Clock::now();
      } else if (options_.stall && Clock::now() - last_progress > *options_.stall) {
        return through_route(HttpFailure::of(HttpFailureKind::BodyStalled));
      }
      if (low_speed_ && !done_ && low_speed_->too_slow())
        return through_route(HttpFailure::of(HttpFailureKind::BodyStalled, std::string(body_too_slow_detail)));
    }
    if (rc_ != CURLE_OK) return curl_failure(rc_, context());
    return std::nullopt;
  }

  std::uint16_t status() const { return status_; }
  // The proxy the request goes through, HOST:PORT; empty when direct.
  std::string via() const { return route_ && !route_->malformed ? route_->address : std::string(); }
  bool proxy_password() const { return route_ && route_->password; }
  HeaderList take_headers() { return std::move(head_); }
  std::string take_buffer() { return std::move(buffer_); }

  std::expected<std::size_t, IoError> read(std::span<std::byte> buf) {
    if (failed_) return std::unexpected(*failed_);
    const auto waiting_since = Clock::now();
    while (pos_ == buffer_.size()) {
      if (done_) {
        if (rc_ == CURLE_OK) return 0;
        failed_ = curl_body_error(rc_, context());
        return std::unexpected(*failed_);
      }
      if (options_.stall && Clock::now() - waiting_since > *options_.stall) {
        failed_ = io_error_with_text(std::make_error_code(std::errc::timed_out), std::string(body_stalled_text));
        failed_->proxy = via();
        return std::unexpected(*failed_);
      }
      if (low_speed_ && low_speed_->too_slow()) {
        failed_ = io_error_with_text(std::make_error_code(std::errc::timed_out), std::string(body_too_slow_text));
        failed_->proxy = via();
        return std::unexpected(*failed_);
      }
      if (paused_) {
        paused_ = false;
        curl_easy_pause(easy_, CURLPAUSE_CONT);
        if (pos_ != buffer_.size()) break;
      }
      pump_body();
    }
    const std::size_t n = std::min(buf.size(), buffer_.size() - pos_);
    std::memcpy(buf.data(), buffer_.data() + pos_, n);
    pos_ += n;
    if (pos_ == buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
    } else if (pos_ >= drop_read_above && pos_ >= buffer_.size() - pos_) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    return n;
  }

 private:
  // Our own time-outs, as curl's failures are: through a proxy, the silence
  // may be the proxy's as well as the server's.
  HttpFailure through_route(HttpFailure failure) const {
    failure.via = via();
    return failure;
  }

  static long ms(std::chrono::milliseconds d) { return static_cast<long>(std::max<std::int64_t>(d.count(), 1)); }

  CurlFailureContext context() const {
    long os_errno = 0;
    curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_errno);
    long connect_code = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    long proxy_error = 0;
    curl_easy_getinfo(easy_, CURLINFO_PROXY_ERROR, &proxy_error);
    long verify_result = 0;
    curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verify_result);
    return CurlFailureContext{
        .url = url_,
        .error_buffer = std::string_view(error_buffer_),
        .os_errno = os_errno,
        .timeout = options_.whole ? TimeoutKind::Global : TimeoutKind::Connect,
        .redirect_seen = redirect_seen_,
        .body_capped = body_capped_,
        .limit = options_.buffer_limit.value_or(0),
        .buffered = options_.buffer_limit.has_value(),
        .proxy = route_ ? std::string_view(route_->address) : std::string_view(),
        .proxy_malformed = route_ && route_->malformed,
        .proxy_tls = route_ && route_->tls,
        .proxy_password = route_ && route_->password,
        .connect_code = connect_code,
        .proxy_error = proxy_error,
        .verify_result = verify_result,
    };
  }

  // Waits for activity (at most 100 ms, less when curl has a timer due),
  // then lets curl do what it can.
  void pump() {
    curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
        done_ = true;
        rc_ = msg->data.result;
      }
    }
  }

  // A pump while waiting for body bytes: its time runs the low-speed clock.
  void pump_body() {
    const auto before = Clock::now();
    pump();
    if (low_speed_) low_speed_->waited(Clock::now() - before);
  }

  static int on_prereq(void* self, char*, char*, int, int) {
    static_cast<Transfer*>(self)->sent_ = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_ptr) {
    auto* self = static_cast<Transfer*>(self_ptr);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      self->head_.clear();
      self->location_ = false;
      const auto space = line.find(' ');
      self->status_ = 0;
      if (space != std::string_view::npos && line.size() >= space + 4) {
        unsigned value = 0;
        for (std::size_t i = space + 1; i < space + 4; ++i) {
          if (line[i] < '0' || line[i] > '9') return 0;
          value = value * 10 + static_cast<unsigned>(line[i] - '0');
        }
        self->status_ = static_cast<std::uint16_t>(value);
      }
      return n;
    }
    if (trim(line).empty()) {
      const bool redirect = self->status_ >= 300 && self->status_ <= 399 && self->location_;
      if (redirect)
        self->redirect_seen_ = true;
      else if (self->status_ >= 200)
        self->head_done_ = true;
      return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    const std::string_view name = trim(line.substr(0, colon));
    if (ascii_iequal(name, "Location")) self->location_ = true;
    self->head_.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
    return n;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_ptr) {
    auto* self = static_cast<Transfer*>(self_ptr);
    const std::size_t n = size * count;
    if (const auto limit = self->options_.buffer_limit) {
      if (self->buffer_.size() + n > *limit) {
        self->body_capped_ = true;
        return 0;
      }
    } else if (self->buffer_.size() - self->pos_ > pause_above) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->buffer_.append(data, n);
    if (self->low_speed_) self->low_speed_->arrived(n);
    return n;
  }

  std::string url_;
  std::optional<ProxyRoute> route_ = proxy_route(url_);
  AgentOptions options_;
  std::shared_ptr<HandlePool> pool_;
  bool added_ = false;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  std::unique_ptr<curl_slist, CurlSlistFree> headers_;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  std::optional<Clock::time_point> sent_;
  std::uint16_t status_ = 0;
  bool location_ = false;
  bool redirect_seen_ = false;
  bool head_done_ = false;
  HeaderList head_;

  std::string buffer_;
  std::size_t pos_ = 0;
  bool paused_ = false;
  bool body_capped_ = false;
  bool done_ = false;
  CURLcode rc_ = CURLE_OK;
  std::optional<IoError> failed_;
  std::optional<LowSpeedGuard> low_speed_ =
      options_.low_speed ? std::optional<LowSpeedGuard>(*options_.low_speed) : std::nullopt;
};

class StreamReader final : public BodyReader {
 public:
  explicit StreamReader(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
  std::expected<std::size_t, IoError> read(std::span<std::byte> buf) override { return transfer_->read(buf); }

 private:
  std::unique_ptr<Transfer> transfer_;
};

}  // namespace

std::optional<std::string_view> Answer::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (ascii_iequal(key, name)) return value;
  return std::nullopt;
}

Answer Answer::in_memory(std::uint16_t status, std::string body, HeaderList headers) {
  return Answer{status, std::move(headers), std::make_unique<MemoryReader>(std::move(body))};
}

Agent::Agent(std::shared_ptr<const RootStore> roots, AgentOptions options)
    : roots_(std::move(roots)), options_(std::move(options)), pool_(std::make_shared<HandlePool>()) {}

std::expected<Answer, HttpFailure> Agent::get(std::string_view url, std::span<const std::string> headers) const {
  return send(url, nullptr, headers);
}

std::expected<Answer, HttpFailure> Agent::post(std::string_view url, std::string_view body,
                                               std::span<const std::string> headers) const {
  return send(url, &body, headers);
}

std::expected<Answer, HttpFailure> Agent::send(std::string_view url, const std::string_view* body,
                                               std::span<const std::string> headers) const {
  auto transfer = std::make_unique<Transfer>(std::string(url), options_, pool_);
  if (auto failed = transfer->start(*roots_, body, headers)) return std::unexpected(std::move(*failed));
  if (auto failed = transfer->wait_for_head()) return std::unexpected(std::move(*failed));
  Answer answer;
  answer.status = transfer->status();
  answer.via = transfer->via();
  // Only a proxy asks for its own password: the request never reached the server.
  if (answer.status == 407 && !answer.via.empty())
    return std::unexpected(proxy_wants_password(answer.via, transfer->proxy_password()));
  answer.headers = transfer->take_headers();
  if (options_.buffer_limit) {
    answer.body = std::make_unique<MemoryReader>(transfer->take_buffer());
  } else {
    answer.body = std::make_unique<StreamReader>(std::move(transfer));
  }
  return answer;
}

}  // namespace orvo::launcher
