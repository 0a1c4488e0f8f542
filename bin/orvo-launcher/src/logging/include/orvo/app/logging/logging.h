#pragma once
// The program's logging set-up: reads the environment once, prints its own
// warnings, and installs the one subscriber that filters events and writes
// them as text or JSON lines on stderr.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/app/logging/log_filter_spec.h"
#include "orvo/log/formatters.h"
#include "orvo/log/log.h"

namespace re2 {
class RE2;
}

namespace orvo::app {

enum class LogFormat { Text, Json };
enum class SpanEvents { None, Close };

struct ColourChoice {
  bool on = false;
};

// The log filter variable and the log style variable.
inline constexpr std::string_view log_filter_variable = "ORVO_LOG";
inline constexpr std::string_view log_style_variable = "ORVO_LOG_STYLE";

using EnvGetter = std::function<std::optional<std::string>(std::string_view name)>;
// The time since the epoch, as the system clock gives it.
using LogClock = std::function<std::chrono::system_clock::duration()>;
// Takes one whole line.
using LineWriter = std::function<void(std::string_view line)>;

struct LoggingPlan {
  LogFormat format = LogFormat::Text;
  SpanEvents span_events = SpanEvents::None;
  ColourChoice colour;
  log::DirectiveFilter filter;
  std::shared_ptr<const re2::RE2> pattern;  // null: none
  std::vector<std::string> warnings;        // in the order they are printed
};

// Pure: everything comes from `env` and the terminal flag. A value that is
// not valid UTF-8 counts as not set.
LoggingPlan plan_logging(std::string_view default_filter, const EnvGetter& env, bool stderr_is_terminal);

// The text an event's message pattern is tested against.
std::string pattern_subject(const log::Event& event);

// The program's subscriber: filter, pattern test, formatter, line writer.
class LogSubscriber final : public log::Subscriber {
 public:
  LogSubscriber(LoggingPlan plan, LogClock clock, LineWriter writer);

  bool enabled(log::Level level, std::string_view target) const override;
  void event(const log::Event& event) override;
  void on_close(const std::vector<log::SpanRef>& scope, std::chrono::nanoseconds busy,
                std::chrono::nanoseconds idle) override;

 private:
  LoggingPlan plan_;
  log::TextEventFormatter text_;
  log::JsonEventFormatter json_;
  LogClock clock_;
  LineWriter writer_;
};

// Writes one line to `fd` whole: one process-wide lock, a loop over EINTR
// and partial writes; any other error drops the rest of the line.
void write_line(int fd, std::string_view line);

// The first call of main. Never fails; when a subscriber is already
// installed it does nothing.
void init_logging(std::string_view default_filter);

}  // namespace orvo::app
