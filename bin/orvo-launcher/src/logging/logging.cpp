/*
 * Builds the logging set-up and carries it out. plan_logging reads every variable through a
 * wrapper that treats values that are not valid UTF-8 as unset, and it gathers the filter, format,
 * span, colour and pattern choices and the warnings into a LoggingPlan. init_logging prints those
 * warnings and installs a LogSubscriber that owns the plan. The subscriber drops events whose
 * message fails the pattern, formats the rest as text or JSON, and hands each line to write_line,
 * which serialises writes under one mutex.
 */
#include "orvo/app/logging/logging.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <re2/re2.h>
#include <unistd.h>

#include <fmt/format.h>

#include "orvo/base/utf8.h"

namespace orvo::app {
namespace {

LogFormat read_format(const std::optional<std::string>& value, std::vector<std::string>& warnings) {
  if (!value) return LogFormat::Text;
  const std::string_view v = trim_white_space(*value);
  // An unset or empty value means text with no warning; only an unknown word warns, and the choice
  // then falls back to text.
  if (v.empty() || v == "text") return LogFormat::Text;
  if (v == "json") return LogFormat::Json;
  warnings.push_back(fmt::format("warning: ORVO_LOG_FORMAT={} is not text or json: text", v));
  return LogFormat::Text;
}

SpanEvents read_spans(const std::optional<std::string>& value, std::vector<std::string>& warnings) {
  if (!value) return SpanEvents::None;
  const std::string_view v = trim_white_space(*value);
  if (v.empty() || v == "none") return SpanEvents::None;
  if (v == "close") return SpanEvents::Close;
  warnings.push_back(fmt::format("warning: ORVO_LOG_SPANS={} is not close or none: none", v));
  return SpanEvents::None;
}

// The first rule that applies decides; variables are read only as needed.
bool decide_colour(const EnvGetter& env, bool stderr_is_terminal) {
  // ORVO_LOG_STYLE decides only when it is exactly "never" or "always"; any other value falls
  // through to the rules below.
  if (const auto style = env(log_style_variable)) {
    if (*style == "never") return false;
    if (*style == "always") return true;
  }
  // Because it is checked first, a non-empty CLICOLOR_FORCE other than "0" wins over NO_COLOR, a
  // stderr that is no terminal, and TERM=dumb.
  if (const auto force = env("CLICOLOR_FORCE"); force && !force->empty() && *force != "0") {
    return true;
  }
  if (const auto no_colour = env("NO_COLOR"); no_colour && !no_colour->empty()) return false;
  if (const auto clicolor = env("CLICOLOR"); clicolor && *clicolor == "0") return false;
  if (!stderr_is_terminal) return false;
  if (const auto term = env("TERM"); term && *term == "dumb") return false;
  return true;
}

std::mutex& line_mutex() {
  static std::mutex* m = new std::mutex();  // outlives every thread that logs
  return *m;
}

}  // namespace

LoggingPlan plan_logging(std::string_view default_filter, const EnvGetter& raw_env, bool stderr_is_terminal) {
  // Every later read, the colour rules included, goes through this wrapper, so a value that is not
  // valid UTF-8 counts as unset everywhere.
  const EnvGetter env = [&raw_env](std::string_view name) -> std::optional<std::string> {
    auto value = raw_env(name);
    if (value && !base::is_valid_utf8(*value)) return std::nullopt;
    return value;
  };
  LoggingPlan plan;
  const auto filter_text = env(log_filter_variable);
  // A set ORVO_LOG replaces default_filter entirely, even when it is empty; an empty value keeps
  // no piece and so leaves only Error.
  LogFilterSpec spec = parse_filter_spec(filter_text ? std::string_view(*filter_text) : default_filter);
  for (const std::string& problem : spec.problems) {
    plan.warnings.push_back(fmt::format("warning: {}, ignoring it", problem));
  }
  plan.format = read_format(env("ORVO_LOG_FORMAT"), plan.warnings);
  plan.span_events = read_spans(env("ORVO_LOG_SPANS"), plan.warnings);
  // Colour applies only to text: for JSON the && skips decide_colour, so the colour variables are
  // never read.
  plan.colour.on = plan.format == LogFormat::Text && decide_colour(env, stderr_is_terminal);

  plan.filter = std::move(spec.filter);
  for (std::string& notice : spec.notices) plan.warnings.push_back(std::move(notice));

  // A pattern that RE2 rejects is dropped with a warning, and events are then not filtered by
  // message.
  if (spec.message_pattern) {
    RE2::Options options;
    options.set_log_errors(false);
    auto re = std::make_shared<const RE2>(*spec.message_pattern, options);
    if (re->ok()) {
      plan.pattern = std::move(re);
    } else {
      plan.warnings.push_back(fmt::format("warning: invalid regex filter - {}, ignoring it", re->error()));
    }
  }
  return plan;
}

std::string pattern_subject(const log::Event& event) {
  const log::Value* message = event.message();
  // An event with no message is tested against an empty string.
  if (message == nullptr) return {};
  if (const auto* text = std::get_if<std::string>(message)) return *text;
  if (const auto* debug = std::get_if<log::Debug>(message)) return debug->text;
  std::string out;
  log::append_debug_value(out, *message);
  return out;
}

LogSubscriber::LogSubscriber(LoggingPlan plan, LogClock clock, LineWriter writer)
    : plan_(std::move(plan)), text_(plan_.colour.on), clock_(std::move(clock)), writer_(std::move(writer)) {}

bool LogSubscriber::enabled(log::Level level, std::string_view target) const {
  return plan_.filter.enabled(level, target);
}

void LogSubscriber::event(const log::Event& event) {
  // PartialMatch looks for the pattern anywhere in the subject; for example, "conn" matches
  // "reconnecting".
  if (plan_.pattern && !RE2::PartialMatch(pattern_subject(event), *plan_.pattern)) return;
  thread_local std::string buffer;
  buffer.clear();
  const auto now = clock_();
  if (plan_.format == LogFormat::Json) {
    buffer.reserve(256);
    json_.format(event, log::LogTimestamp::from(now, true), buffer);
  } else {
    text_.format(event, log::LogTimestamp::from(now, false), buffer);
  }
  writer_(buffer);
}

void LogSubscriber::on_close(const std::vector<log::SpanRef>& scope, std::chrono::nanoseconds busy,
                             std::chrono::nanoseconds idle) {
  // Only the innermost span of the scope is reported. Its close goes through event(), so the
  // pattern test and formatting apply to it as well.
  if (plan_.span_events != SpanEvents::Close || scope.empty()) return;
  const log::SpanRecord& span = *scope.back();
  log::Event close{span.level,
                   span.target,
                   {{"message", "close"},
                    {"time.busy", log::Display{log::duration_text(busy)}},
                    {"time.idle", log::Display{log::duration_text(idle)}}},
                   scope};
  event(close);
}

void write_line(int fd, std::string_view line) {
  std::lock_guard lock(line_mutex());
  while (!line.empty()) {
    const ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // lost without any effect on the program
    }
    if (n == 0) return;  // no progress: retrying would spin with the lock held
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

void init_logging(std::string_view default_filter) {
  const bool terminal = ::isatty(2) == 1;
  if (log::installed() != nullptr) return;
  // A stderr whose reader has gone must lose lines, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  const EnvGetter env = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  LoggingPlan plan = plan_logging(default_filter, env, terminal);
  // Warnings are written straight to stderr before any subscriber exists, so they are neither
  // filtered nor formatted.
  for (const std::string& warning : plan.warnings) write_line(2, warning + "\n");
  auto* subscriber = new LogSubscriber(
      std::move(plan), [] { return std::chrono::system_clock::now().time_since_epoch(); },
      [](std::string_view line) { write_line(2, line); });
  // Installation can lose to a subscriber that is already installed; the unused one is then
  // deleted, and init_logging still returns normally.
  if (!log::install(subscriber)) delete subscriber;
}

}  // namespace orvo::app
