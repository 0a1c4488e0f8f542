#pragma once
// The structured logging facility: events with a level, a target and named
// fields, spans, and one process-wide subscriber installed once. The line
// formats are in formatters.h; each program's subscriber picks one.
//
// Emitting:
//   ORVO_INFO("orvo_launcher::install", "put {}", path);
//   ORVO_EVENT(Level::Warn, "OrvoLauncher::jobs", (Fields{{"job", "sign-in"}}),
//              "{}: timed out", service);
// The macros test `enabled` first; when it is false no argument is evaluated.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace orvo::log {

// Each level is more detailed than the one before it.
enum class Level { Error, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// A value recorded in its debug form (written as it is, never quoted).
struct Debug {
  std::string text;
  friend bool operator==(const Debug&, const Debug&) = default;
};
// A value recorded for display (written as it displays).
struct Display {
  std::string text;
  friend bool operator==(const Display&, const Display&) = default;
};
// The display text of an error.
struct ErrorText {
  std::string text;
  friend bool operator==(const ErrorText&, const ErrorText&) = default;
};
// A 128-bit integer as its decimal digits (with a leading '-' when negative).
struct I128 {
  std::string digits;
  friend bool operator==(const I128&, const I128&) = default;
};
struct Bytes {
  std::vector<std::byte> bytes;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

using ValueVariant =
    std::variant<std::string, Debug, Display, ErrorText, std::int64_t, std::uint64_t, double, bool, I128, Bytes>;

// A field's value. Any integer becomes int64 or uint64 by its signedness,
// any text becomes std::string; std::visit works on it directly.
struct Value : ValueVariant {
  Value() : ValueVariant(std::string()) {}
  Value(std::string text) : ValueVariant(std::move(text)) {}
  Value(std::string_view text) : ValueVariant(std::string(text)) {}
  Value(const char* text) : ValueVariant(std::string(text)) {}
  Value(Debug v) : ValueVariant(std::move(v)) {}
  Value(Display v) : ValueVariant(std::move(v)) {}
  Value(ErrorText v) : ValueVariant(std::move(v)) {}
  Value(I128 v) : ValueVariant(std::move(v)) {}
  Value(Bytes v) : ValueVariant(std::move(v)) {}
  Value(bool v) : ValueVariant(v) {}
  Value(double v) : ValueVariant(v) {}
  Value(float v) : ValueVariant(static_cast<double>(v)) {}
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>) Value(T v)
      : ValueVariant(static_cast<std::int64_t>(v)) {}
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>) Value(T v)
      : ValueVariant(static_cast<std::uint64_t>(v)) {}

  const ValueVariant& variant() const { return *this; }
  friend bool operator==(const Value& a, const Value& b) { return a.variant() == b.variant(); }
};

struct Field {
  std::string name;
  Value value;
};
using Fields = std::vector<Field>;

// One span as it stood when an event saw it. Immutable: a later `record`
// makes a new snapshot, so an event may be formatted on any thread.
struct SpanRecord {
  Level level;
  std::string target;
  std::string name;
  Fields fields;  // recording order; a later `record` appends
};
using SpanRef = std::shared_ptr<const SpanRecord>;

struct Event {
  Level level;
  std::string_view target;
  Fields fields;               // recording order; "message" first when the macros made it
  std::vector<SpanRef> spans;  // the emitting thread's entered spans, outermost first

  // The field named "message", if any (the first one).
  const Value* message() const;
};

class Subscriber {
 public:
  virtual ~Subscriber() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void event(const Event& event) = 0;
  // A span closed. `scope` is the span's parents, outermost first, ending
  // with the span itself. busy + idle is the span's lifetime.
  virtual void on_close(const std::vector<SpanRef>& scope, std::chrono::nanoseconds busy,
                        std::chrono::nanoseconds idle);
};

// Installs the process-wide subscriber once; it is never freed. A second call
// returns false and changes nothing.
bool install(Subscriber* subscriber);
// The installed subscriber, or null.
Subscriber* installed();

namespace detail {
extern std::atomic<Subscriber*> g_subscriber;
// Builds the event ("message" first, then `fields`, the thread's spans) and
// hands it to the subscriber.
void emit(Level level, std::string_view target, std::string message, Fields fields);
}  // namespace detail

// One atomic load when nothing is installed.
inline bool enabled(Level level, std::string_view target) {
  Subscriber* s = detail::g_subscriber.load(std::memory_order_acquire);
  return s != nullptr && s->enabled(level, target);
}

// Sends an event with the given fields (no message field is added).
void emit_fields(Level level, std::string_view target, Fields fields);

// The entry point for plain log records of other libraries. Subject to
// `enabled`; fields named "log.*" travel with the record but are never printed.
void bridge_record(Level level, std::string_view target, std::string_view message, Fields extra = {});

struct SpanState;  // internal

class SpanGuard;

// A span handle. Copies share one span, which closes when the last handle
// (or entered guard) goes. A span the filter disables at creation is inert.
class Span {
 public:
  Span() = default;  // inert
  Span(Level level, std::string_view target, std::string_view name, Fields fields = {});

  bool is_enabled() const { return state_ != nullptr; }
  // Adds a field to the span (appended; the JSON form keeps the last per name).
  void record(std::string_view name, Value value);
  // Pushes the span onto this thread's stack until the guard goes.
  [[nodiscard]] SpanGuard enter() const;

 private:
  std::shared_ptr<SpanState> state_;
};

class SpanGuard {
 public:
  SpanGuard() = default;
  explicit SpanGuard(std::shared_ptr<SpanState> state);
  SpanGuard(SpanGuard&& other) noexcept : state_(std::move(other.state_)) {}
  SpanGuard& operator=(SpanGuard&&) = delete;
  SpanGuard(const SpanGuard&) = delete;
  SpanGuard& operator=(const SpanGuard&) = delete;
  ~SpanGuard();

 private:
  std::shared_ptr<SpanState> state_;
};

// A level word of the directive syntax (off, error, warn, info, debug,
// trace) in any letter case; none when `word` is not one. "off" is the
// level none.
std::optional<std::optional<Level>> read_level_word(std::string_view word);

// The warning for a directive that uses span selectors ("[", "{" or "/"),
// which the filter does not support.
std::string span_filter_notice(std::string_view piece);

// The facility's own directive syntax: a comma list of `level` and
// `target=level`; a bare non-level word means `target=trace`; level words
// (off, error, warn, info, debug, trace) in any letter case.
class DirectiveFilter {
 public:
  struct Parsed;
  static Parsed parse(std::string_view text);

  // What parse makes of a bare level and of a `target=level`, for a caller
  // that reads a syntax of its own; none is off.
  void set_default_level(std::optional<Level> level);
  void add_directive(std::string target, std::optional<Level> level);

  // The most detailed level shown for `target`; none when it is off or no
  // directive covers it.
  std::optional<Level> max_level(std::string_view target) const;
  bool enabled(Level level, std::string_view target) const;

  friend bool operator==(const DirectiveFilter&, const DirectiveFilter&) = default;

 private:
  struct Directive {
    std::string target;
    std::optional<Level> level;  // none: off
    friend bool operator==(const Directive&, const Directive&) = default;
  };
  std::vector<Directive> directives_;  // target directives
  bool has_default_ = false;
  std::optional<Level> default_level_;
};

struct DirectiveFilter::Parsed {
  DirectiveFilter filter;
  std::vector<std::string> notices;  // "warning: ..." lines, in the order found
};

}  // namespace orvo::log

#define ORVO_EVENT(level, target, fields, ...)                                                          \
  do {                                                                                                  \
    const ::orvo::log::Level orvo_log_level_ = (level);                                                 \
    const ::std::string_view orvo_log_target_ = (target);                                               \
    if (::orvo::log::enabled(orvo_log_level_, orvo_log_target_)) {                                      \
      ::orvo::log::detail::emit(orvo_log_level_, orvo_log_target_, ::fmt::format(__VA_ARGS__), fields); \
    }                                                                                                   \
  } while (false)

#define ORVO_ERROR(target, ...) ORVO_EVENT(::orvo::log::Level::Error, target, ::orvo::log::Fields{}, __VA_ARGS__)
#define ORVO_WARN(target, ...) ORVO_EVENT(::orvo::log::Level::Warn, target, ::orvo::log::Fields{}, __VA_ARGS__)
#define ORVO_INFO(target, ...) ORVO_EVENT(::orvo::log::Level::Info, target, ::orvo::log::Fields{}, __VA_ARGS__)
#define ORVO_DEBUG(target, ...) ORVO_EVENT(::orvo::log::Level::Debug, target, ::orvo::log::Fields{}, __VA_ARGS__)
#define ORVO_TRACE(target, ...) ORVO_EVENT(::orvo::log::Level::Trace, target, ::orvo::log::Fields{}, __VA_ARGS__)
