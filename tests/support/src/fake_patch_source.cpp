/*
 * Serves patch downloads from memory, shaped by per-path rules that tests set with serve,
 * ignore_range, break_after, end_after, send_extra and answer. download logs each request and
 * counts it in flight, waits while the source is held, then fails as the rule says or hands back a
 * FakeBody that holds a snapshot of its bytes. FakeBody counts the bytes read and stops counting
 * as in flight when destroyed. Bodies share State through shared_ptr, so they stay usable after
 * the FakePatchSource is gone.
 */
#include "orvo/test/fake_patch_source.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace orvo::testing {

using launcher::BodyReader;
using launcher::Download;
using launcher::IoError;
using launcher::LauncherError;

namespace {

// break_at is an offset into the body as sent; break_calls is how many more downloads break there.
// delivered adds up across all downloads of the path.
struct PathRule {
  std::string bytes;
  bool honour_range = true;
  std::uint64_t break_at = 0;
  int break_calls = 0;
  IoError break_error;
  std::optional<std::uint64_t> end_at;
  std::string extra;
  std::optional<LauncherError> error;
  std::uint64_t delivered = 0;
};

}  // namespace

// One mutex guards every field. changed is notified when a request is logged, when the hold is
// released, and when a body leaves flight.
struct FakePatchSource::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, PathRule, std::less<>> rules;
  std::vector<PatchRequest> requests;
  bool held = false;
  int in_flight = 0;
  int peak = 0;
  std::uint64_t delivered = 0;

  // Creates an empty rule on first use. A path given only end_after, say, therefore downloads as
  // an empty body rather than Missing.
  PathRule& rule(std::string_view path) {
    auto it = rules.find(path);
    if (it == rules.end()) it = rules.emplace(std::string(path), PathRule{}).first;
    return it->second;
  }

  void leave() {
    std::lock_guard lock(mutex);
    --in_flight;
    changed.notify_all();
  }
};

namespace {

// One body: the file's bytes from `start`, then the extra bytes, cut or
// broken as the rule said when the call was made.
class FakeBody : public BodyReader {
 public:
  FakeBody(std::shared_ptr<FakePatchSource::State> state, std::string path, std::string body,
           std::optional<std::uint64_t> break_at, IoError error)
      : state_(std::move(state)),
        path_(std::move(path)),
        body_(std::move(body)),
        break_at_(break_at),
        error_(std::move(error)) {}
  FakeBody(const FakeBody&) = delete;
  FakeBody& operator=(const FakeBody&) = delete;
  // A download stays counted in flight until its reader is destroyed, not merely read to the end.
  ~FakeBody() override { state_->leave(); }

  // Reads stop at the smaller of the body size and break_at. At that point a reached break returns
  // the error, otherwise 0 for end. For example, with 10 bytes and break_at 4, a read of 8 returns
  // 4 and the next read returns the error. With break_at 20, reads return 10 and then 0, and the
  // break never fires.
  std::expected<std::size_t, IoError> read(std::span<std::byte> buf) override {
    std::uint64_t limit = body_.size();
    if (break_at_) limit = std::min<std::uint64_t>(limit, *break_at_);
    if (pos_ >= limit) {
      if (break_at_ && pos_ >= *break_at_) return std::unexpected(error_);
      return 0;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), limit - pos_));
    if (n == 0) return 0;
    std::memcpy(buf.data(), body_.data() + pos_, n);
    pos_ += n;
    std::lock_guard lock(state_->mutex);
    state_->delivered += n;
    state_->rule(path_).delivered += n;
    return n;
  }

 private:
  std::shared_ptr<FakePatchSource::State> state_;
  std::string path_;
  std::string body_;
  std::optional<std::uint64_t> break_at_;
  IoError error_;
  std::uint64_t pos_ = 0;
};

}  // namespace

FakePatchSource::FakePatchSource() : state_(std::make_shared<State>()) {}

FakePatchSource::~FakePatchSource() { release(); }

// Replacing the bytes resets every other setting of the path but keeps its delivered count, so
// call serve before the other setters.
void FakePatchSource::serve(std::string_view path, std::string_view bytes) {
  std::lock_guard lock(state_->mutex);
  PathRule& r = state_->rule(path);
  const std::uint64_t delivered = r.delivered;
  r = PathRule{};
  r.bytes = std::string(bytes);
  r.delivered = delivered;
}

void FakePatchSource::ignore_range(std::string_view path) {
  std::lock_guard lock(state_->mutex);
  state_->rule(path).honour_range = false;
}

// Only the next calls downloads break; later ones run whole.
void FakePatchSource::break_after(std::string_view path, std::uint64_t k, int calls, IoError error) {
  std::lock_guard lock(state_->mutex);
  PathRule& r = state_->rule(path);
  r.break_at = k;
  r.break_calls = calls;
  r.break_error = std::move(error);
}

// The cut applies after the extra bytes are appended, so it limits the whole body.
void FakePatchSource::end_after(std::string_view path, std::uint64_t k) {
  std::lock_guard lock(state_->mutex);
  state_->rule(path).end_at = k;
}

void FakePatchSource::send_extra(std::string_view path, std::string_view extra) {
  std::lock_guard lock(state_->mutex);
  state_->rule(path).extra = std::string(extra);
}

// A set error takes precedence over any bytes; no reader is made.
void FakePatchSource::answer(std::string_view path, LauncherError error) {
  std::lock_guard lock(state_->mutex);
  state_->rule(path).error = std::move(error);
}

// Downloads started while held block after their request is logged, until release.
void FakePatchSource::hold() {
  std::lock_guard lock(state_->mutex);
  state_->held = true;
}

void FakePatchSource::release() {
  std::lock_guard lock(state_->mutex);
  state_->held = false;
  state_->changed.notify_all();
}

// Counts held downloads too, so a test can wait for n requests and then release. There is no
// timeout.
void FakePatchSource::wait_for_requests(std::size_t n) const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->requests.size() >= n; });
}

std::vector<PatchRequest> FakePatchSource::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::uint64_t FakePatchSource::bytes_delivered(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->rules.find(path);
  return it == state_->rules.end() ? 0 : it->second.delivered;
}

std::uint64_t FakePatchSource::bytes_delivered() const {
  std::lock_guard lock(state_->mutex);
  return state_->delivered;
}

int FakePatchSource::in_flight() const {
  std::lock_guard lock(state_->mutex);
  return state_->in_flight;
}

int FakePatchSource::peak_in_flight() const {
  std::lock_guard lock(state_->mutex);
  return state_->peak;
}

// in_flight and peak rise before the hold wait, so blocked calls count toward both. The failure
// paths undo in_flight themselves, because no FakeBody exists to do it.
launcher::Result<Download> FakePatchSource::download(std::string_view path, std::uint64_t offset) const {
  std::unique_lock lock(state_->mutex);
  state_->requests.push_back({std::string(path), offset});
  state_->peak = std::max(state_->peak, ++state_->in_flight);
  state_->changed.notify_all();
  state_->changed.wait(lock, [&] { return !state_->held; });

  const auto it = state_->rules.find(path);
  if (it == state_->rules.end() || it->second.error) {
    --state_->in_flight;
    state_->changed.notify_all();
    if (it == state_->rules.end()) return std::unexpected(LauncherError::Missing{std::string(path)});
    return std::unexpected(*it->second.error);
  }
  PathRule& r = it->second;
  // Like a static server: a range at or past the end is not satisfiable.
  if (r.honour_range && offset > 0 && offset >= r.bytes.size()) {
    --state_->in_flight;
    state_->changed.notify_all();
    return std::unexpected(LauncherError::Refused{416, "range not satisfiable"});
  }
  // When the range is ignored, the whole file is sent and the returned start is 0.
  const std::uint64_t start = r.honour_range ? offset : 0;
  // For example, bytes "abcdef", offset 2, extra "XY" and end_after 3 give "cdefXY" cut to "cde".
  std::string body = r.bytes.substr(static_cast<std::size_t>(start)) + r.extra;
  if (r.end_at && *r.end_at < body.size()) body.resize(static_cast<std::size_t>(*r.end_at));
  std::optional<std::uint64_t> break_at;
  // The error given to break_after goes with the body even when this call does not break.
  if (r.break_calls > 0) {
    --r.break_calls;
    break_at = r.break_at;
  }
  return Download{std::make_unique<FakeBody>(state_, std::string(path), std::move(body), break_at, r.break_error),
                  start};
}

}  // namespace orvo::testing
