/*
 * Collects log events for tests. On first use a process-wide subscriber is installed. It sends
 * each event and span close to the newest LogCapture still alive, after rendering field values as
 * strings. With nested captures the inner one receives everything until it is destroyed, and then
 * the outer one resumes. Each LogCapture stores what it gets under its own mutex. Its queries
 * return copies or counts.
 */
#include "orvo/test/log_capture.h"

#include <type_traits>
#include <vector>

#include <fmt/format.h>

namespace orvo::testing {
namespace {

// Routes events to the newest live capture. The live list is only read and
// changed under the mutex, so a capture never sees an event after its
// destructor has unhooked it, whichever order captures are destroyed in.
class CaptureSubscriber final : public log::Subscriber {
 public:
  // True only while some capture is alive, whatever the level or target.
  bool enabled(log::Level, std::string_view) const override {
    std::lock_guard lock(mutex);
    return active != nullptr;
  }

  void event(const log::Event& event) override {
    // Only the first field named "message" becomes the message; a later one goes into fields. A
    // repeated field name keeps its last value.
    CapturedEvent out{event.level, std::string(event.target), {}, {}, {}, {}};
    bool have_message = false;
    for (const log::Field& f : event.fields) {
      if (f.name == "message" && !have_message) {
        out.message = render_value(f.value);
        have_message = true;
      } else {
        out.fields[f.name] = render_value(f.value);
      }
    }
    // spans and span_fields are parallel, one entry per span in the event's order.
    for (const log::SpanRef& s : event.spans) {
      out.spans.push_back(s->name);
      auto& fields = out.span_fields.emplace_back();
      for (const log::Field& f : s->fields) fields.emplace_back(f.name, render_value(f.value));
    }
    // Rendering happens before the lock. Adding under it means remove_live cannot return while an
    // add into that capture is under way.
    std::lock_guard lock(mutex);
    if (active != nullptr) active->add(std::move(out));
  }

  void on_close(const std::vector<log::SpanRef>& scope, std::chrono::nanoseconds busy,
                std::chrono::nanoseconds idle) override {
    // The innermost entry of the scope is taken as the span being closed.
    const log::SpanRecord& span = *scope.back();
    std::lock_guard lock(mutex);
    if (active != nullptr) active->add(CapturedClose{span.level, span.target, span.name, busy, idle});
  }

  void add_live(LogCapture* capture) {
    std::lock_guard lock(mutex);
    live.push_back(capture);
    active = capture;
  }

  // Removing an older capture leaves the newest active. For example, create A then B, destroy A: B
  // stays active, and after B the active capture is null.
  void remove_live(LogCapture* capture) {
    std::lock_guard lock(mutex);
    std::erase(live, capture);
    active = live.empty() ? nullptr : live.back();
  }

  mutable std::mutex mutex;
  std::vector<LogCapture*> live;  // oldest first
  LogCapture* active = nullptr;   // live.back(), or null
};

CaptureSubscriber& capture_subscriber() {
  // Never destroyed: events may come from threads that outlive main.
  static CaptureSubscriber* subscriber = [] {
    auto* s = new CaptureSubscriber();
    log::install(s);
    return s;
  }();
  return *subscriber;
}

}  // namespace

// Strings and text wrappers come out as is, I128 as its digits, and bools as "true" or "false".
// Bytes become two-digit hex in brackets, so {0x0a, 0xff} gives "[0a ff]". Anything else goes
// through fmt.
std::string render_value(const log::Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>)
          return v;
        else if constexpr (std::is_same_v<T, log::Debug> || std::is_same_v<T, log::Display> ||
                           std::is_same_v<T, log::ErrorText>)
          return v.text;
        else if constexpr (std::is_same_v<T, log::I128>)
          return v.digits;
        else if constexpr (std::is_same_v<T, log::Bytes>) {
          std::string out = "[";
          for (std::size_t i = 0; i < v.bytes.size(); ++i) {
            if (i > 0) out += ' ';
            out += fmt::format("{:02x}", static_cast<unsigned>(v.bytes[i]));
          }
          return out + "]";
        } else if constexpr (std::is_same_v<T, bool>)
          return v ? "true" : "false";
        else
          return fmt::format("{}", v);
      },
      value.variant());
}

// The first capture ever made also installs the subscriber.
LogCapture::LogCapture() { capture_subscriber().add_live(this); }

LogCapture::~LogCapture() { capture_subscriber().remove_live(this); }

void LogCapture::add(CapturedEvent event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

void LogCapture::add(CapturedClose close) {
  std::lock_guard lock(mutex_);
  closes_.push_back(std::move(close));
}

std::vector<CapturedEvent> LogCapture::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<CapturedClose> LogCapture::closes() const {
  std::lock_guard lock(mutex_);
  return closes_;
}

std::size_t LogCapture::size() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

std::size_t LogCapture::count(log::Level level) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& e : events_) n += e.level == level ? 1 : 0;
  return n;
}

std::size_t LogCapture::count(log::Level level, std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& e : events_) n += (e.level == level && e.target == target) ? 1 : 0;
  return n;
}

std::vector<std::string> LogCapture::messages(std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_) {
    if (e.target == target) out.push_back(e.message);
  }
  return out;
}

std::vector<std::string> LogCapture::messages(log::Level level, std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_) {
    if (e.level == level && e.target == target) out.push_back(e.message);
  }
  return out;
}

// Drops both stored events and span closes; the capture stays live.
void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  closes_.clear();
}

}  // namespace orvo::testing
