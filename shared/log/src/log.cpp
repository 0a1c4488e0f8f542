/*
 * Sends log events and spans to one process-wide subscriber, which is installed once through an
 * atomic pointer. Each event carries the spans entered on the calling thread, read from a
 * thread-local stack of shared SpanState objects. A Span owns one SpanState, and a SpanGuard
 * pushes that state on the stack and counts busy time. When the last shared owner releases a
 * state, it reports its scope plus busy and idle time to the subscriber it captured at creation.
 * Span fields are immutable snapshots replaced under a lock, so an event keeps the fields as they
 * stood when it was sent.
 */
#include "orvo/log/log.h"

#include <mutex>

namespace orvo::log {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  // Reached only when `level` holds a value outside the listed enumerators; it falls back to the
  // most verbose name.
  return "TRACE";
}

// Returns the first field named "message", as a pointer into `fields` that is valid only while the
// event lives.
const Value* Event::message() const {
  for (const Field& f : fields) {
    if (f.name == "message") return &f.value;
  }
  return nullptr;
}

// The default close handler ignores span closes; a subscriber overrides it to see span lifetimes.
void Subscriber::on_close(const std::vector<SpanRef>&, std::chrono::nanoseconds, std::chrono::nanoseconds) {}

namespace detail {
std::atomic<Subscriber*> g_subscriber{nullptr};
}  // namespace detail

bool install(Subscriber* subscriber) {
  if (subscriber == nullptr) return false;
  Subscriber* expected = nullptr;
  // The swap succeeds only from null, so the first non-null subscriber stays for good and every
  // later call returns false.
  return detail::g_subscriber.compare_exchange_strong(expected, subscriber, std::memory_order_acq_rel);
}

Subscriber* installed() { return detail::g_subscriber.load(std::memory_order_acquire); }

struct SpanState {
  using Clock = std::chrono::steady_clock;

  Subscriber* subscriber = nullptr;
  std::shared_ptr<SpanState> parent;  // the span current on the creating thread
  Clock::time_point created = Clock::now();

  // Guards every member below it, because one span may be entered on several threads at once.
  mutable std::mutex mutex;
  // Replaced, never mutated, so events that already hold the old pointer keep the fields they saw.
  SpanRef snapshot;
  // Counts live guards across all threads. Busy time runs only from 0 to 1 and back, so
  // overlapping entries count once: A enters at 0, B at 2, A leaves at 3, B leaves at 5, giving
  // busy 5, not 6.
  int entered = 0;
  Clock::time_point busy_since{};
  std::chrono::nanoseconds busy{0};

  SpanRef current() const {
    std::lock_guard lock(mutex);
    return snapshot;
  }

  void record(std::string_view name, Value value) {
    std::lock_guard lock(mutex);
    // Needs a non-null snapshot; the Span constructor sets one before any other call can reach
    // this state.
    auto next = std::make_shared<SpanRecord>(*snapshot);
    next->fields.push_back(Field{std::string(name), std::move(value)});
    snapshot = std::move(next);
  }

  void enter() {
    std::lock_guard lock(mutex);
    if (entered++ == 0) busy_since = Clock::now();
  }

  void exit() {
    std::lock_guard lock(mutex);
    if (--entered == 0) busy += Clock::now() - busy_since;
  }

  std::vector<SpanRef> scope() const {
    std::vector<SpanRef> out;
    // Follows the creation-time parent chain innermost first, then reverses it so the result is
    // outermost first, like Event spans.
    for (const SpanState* s = this; s != nullptr; s = s->parent.get()) out.push_back(s->current());
    return {out.rbegin(), out.rend()};
  }

  ~SpanState() {
    const auto lifetime = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - created);
    // Clamped so that clock rounding can never yield a negative idle time.
    const auto idle = lifetime > busy ? lifetime - busy : std::chrono::nanoseconds{0};
    subscriber->on_close(scope(), busy, idle);
  }
};

namespace {

// This thread's entered spans, outermost first.
thread_local std::vector<std::shared_ptr<SpanState>> t_stack;

// Unlike scope(), this reads the calling thread's entered stack rather than the parent chain.
std::vector<SpanRef> current_spans() {
  std::vector<SpanRef> out;
  out.reserve(t_stack.size());
  for (const auto& s : t_stack) out.push_back(s->current());
  return out;
}

void send(Subscriber* s, Level level, std::string_view target, Fields fields) {
  Event event{level, target, std::move(fields), current_spans()};
  s->event(event);
}

}  // namespace

namespace detail {
// Does not consult enabled(); bridge_record checks it before calling, and here only a missing
// subscriber stops the event.
void emit(Level level, std::string_view target, std::string message, Fields fields) {
  Subscriber* s = g_subscriber.load(std::memory_order_acquire);
  if (s == nullptr) return;
  Fields all;
  all.reserve(fields.size() + 1);
  // The message goes in front of the caller's fields, so Event::message finds it before any caller
  // field of the same name.
  all.push_back(Field{"message", Value(std::move(message))});
  for (Field& f : fields) all.push_back(std::move(f));
  send(s, level, target, std::move(all));
}
}  // namespace detail

void emit_fields(Level level, std::string_view target, Fields fields) {
  // Adds no message field; the fields go out exactly as given.
  if (!enabled(level, target)) return;
  send(installed(), level, target, std::move(fields));
}

void bridge_record(Level level, std::string_view target, std::string_view message, Fields extra) {
  if (!enabled(level, target)) return;
  detail::emit(level, target, std::string(message), std::move(extra));
}

Span::Span(Level level, std::string_view target, std::string_view name, Fields fields) {
  // A disabled span keeps an empty state_, so record and enter do nothing and no close is ever
  // reported.
  if (!enabled(level, target)) return;
  auto state = std::make_shared<SpanState>();
  state->subscriber = installed();
  // The parent is the innermost span entered on this thread when the span is created, not when it
  // is later entered.
  if (!t_stack.empty()) state->parent = t_stack.back();
  state->snapshot =
      std::make_shared<SpanRecord>(SpanRecord{level, std::string(target), std::string(name), std::move(fields)});
  state_ = std::move(state);
}

void Span::record(std::string_view name, Value value) {
  if (state_) state_->record(name, std::move(value));
}

SpanGuard Span::enter() const {
  if (!state_) return SpanGuard();
  // The guard shares ownership, so the state stays alive while entered even after every Span
  // handle is gone.
  return SpanGuard(state_);
}

SpanGuard::SpanGuard(std::shared_ptr<SpanState> state) : state_(std::move(state)) {
  state_->enter();
  t_stack.push_back(state_);
}

SpanGuard::~SpanGuard() {
  if (!state_) return;
  // Guards normally go in reverse order; search from the top in case not.
  for (auto it = t_stack.rbegin(); it != t_stack.rend(); ++it) {
    if (*it == state_) {
      // Converting the reverse iterator with next().base() gives the same element, so only the
      // topmost matching entry is erased.
      t_stack.erase(std::next(it).base());
      break;
    }
  }
  state_->exit();
}

}  // namespace orvo::log
