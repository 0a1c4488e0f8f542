#pragma once
// Collects the log events of a test. Made in a test, a LogCapture receives
// every event from any thread until it is destroyed. One capture subscriber
// is installed per test binary; it routes to the newest live capture (in
// whatever order captures go), and with none alive logging is disabled.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvo/log/log.h"

namespace orvo::testing {

struct CapturedEvent {
  log::Level level;
  std::string target;
  std::string message;                        // the "message" field's text, or empty
  std::map<std::string, std::string> fields;  // other fields, name -> rendered text
  std::vector<std::string> spans;             // span names, outermost first
  // Each span's fields in recording order, rendered, outermost first.
  std::vector<std::vector<std::pair<std::string, std::string>>> span_fields;
};

struct CapturedClose {
  log::Level level;
  std::string target;
  std::string name;
  std::chrono::nanoseconds busy;
  std::chrono::nanoseconds idle;
};

// A value as plain text: text kinds unquoted, integers in decimal,
// true/false, floats as fmt writes them, bytes as "[de ad]".
std::string render_value(const log::Value& value);

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedEvent> events() const;
  std::vector<CapturedClose> closes() const;
  std::size_t size() const;
  std::size_t count(log::Level level) const;
  std::size_t count(log::Level level, std::string_view target) const;
  // Messages in emission order, of every level.
  std::vector<std::string> messages(std::string_view target) const;
  std::vector<std::string> messages(log::Level level, std::string_view target) const;
  void clear();

  // Called by the capture subscriber.
  void add(CapturedEvent event);
  void add(CapturedClose close);

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedEvent> events_;
  std::vector<CapturedClose> closes_;
};

}  // namespace orvo::testing
