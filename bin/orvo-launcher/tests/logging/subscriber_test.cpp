// The program's subscriber: its filter, message pattern and span close events.

#include <map>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "orvo/app/logging/logging.h"

namespace orvo::app {
namespace {

using log::Level;

// 2024-02-29T23:59:59.999999999Z: the last nanosecond of a leap day.
constexpr auto leap_end = std::chrono::seconds(1709251199) + std::chrono::nanoseconds(999'999'999);

// The subscriber with an injected clock and writer.
struct Harness {
  // Each string the writer received, one per written event, with its newline.
  std::vector<std::string> lines;
  LogSubscriber make(const std::map<std::string, std::string, std::less<>>& values) {
    // The getter copies values, so it outlives the argument; unlike FakeEnv it records nothing.
    EnvGetter env = [values](std::string_view name) -> std::optional<std::string> {
      auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
    // The clock always returns leap_end, so every line has the same time: text shows 23:59:59Z,
    // JSON .999Z, both truncated rather than rounded.
    return LogSubscriber(
        plan_logging("info", env, false),
        [] { return std::chrono::duration_cast<std::chrono::system_clock::duration>(leap_end); },
        [this](std::string_view line) { lines.emplace_back(line); });
  }
};

TEST(Subscriber, PatternTestsTheMessageText) {
  Harness h;
  auto s = h.make({{"ORVO_LOG", "debug/time(out)?$"}});
  EXPECT_TRUE(s.enabled(Level::Debug, "x"));
  EXPECT_FALSE(s.enabled(Level::Trace, "x"));
  // Only the message field is matched: a log::Debug message is tested by its text "time", and an
  // event without a message field is dropped even though "timeout" would match.
  s.event({Level::Info, "t", {{"message", "a timeout"}}, {}});
  s.event({Level::Info, "t", {{"message", "no match here"}}, {}});
  s.event({Level::Info, "t", {{"message", log::Debug{"time"}}}, {}});
  s.event({Level::Info, "t", {{"n", "timeout"}}, {}});
  ASSERT_EQ(h.lines.size(), 2u);
  EXPECT_EQ(h.lines[0], "[2024-02-29T23:59:59Z INFO  t] a timeout\n");
  EXPECT_EQ(h.lines[1], "[2024-02-29T23:59:59Z INFO  t] time\n");
}

TEST(Subscriber, CloseEventInsideTheSpan) {
  Harness h;
  auto s = h.make({{"ORVO_LOG_SPANS", "close"}});
  const std::vector<log::SpanRef> scope{
      std::make_shared<const log::SpanRecord>(log::SpanRecord{Level::Debug, "lib::x", "outer", {{"id", 3}}})};
  // A busy time of 45600ns prints as 45.6µs and an idle time of 1234ms as 1.23s, both to three
  // significant digits, with the span's own level and target.
  s.on_close(scope, std::chrono::nanoseconds(45'600), std::chrono::milliseconds(1234));
  ASSERT_EQ(h.lines.size(), 1u);
  EXPECT_EQ(h.lines[0], "[2024-02-29T23:59:59Z DEBUG lib::x] outer{id=3}: close time.busy=45.6µs time.idle=1.23s\n");
  const RE2 unit(R"(time\.busy=\d+(\.\d+)?(ns|µs|ms|s) time\.idle=\d+(\.\d+)?(ns|µs|ms|s)\n$)");
  EXPECT_TRUE(RE2::PartialMatch(h.lines[0], unit));

  // Without ORVO_LOG_SPANS=close, no close line is written.
  Harness quiet;
  auto none = quiet.make({});
  none.on_close(scope, std::chrono::nanoseconds(1), std::chrono::nanoseconds(1));
  EXPECT_TRUE(quiet.lines.empty());
}

TEST(Subscriber, JsonCloseEvent) {
  Harness h;
  auto s = h.make({{"ORVO_LOG_SPANS", "close"}, {"ORVO_LOG_FORMAT", "json"}});
  const std::vector<log::SpanRef> scope{
      std::make_shared<const log::SpanRecord>(log::SpanRecord{Level::Info, "t", "outer", {{"id", 3}}})};
  // A busy time of 789ns stays "789ns" and an idle time of 1000ns becomes "1.00µs", keeping three
  // significant digits.
  s.on_close(scope, std::chrono::nanoseconds(789), std::chrono::nanoseconds(1000));
  ASSERT_EQ(h.lines.size(), 1u);
  EXPECT_EQ(h.lines[0], R"({"timestamp":"2024-02-29T23:59:59.999Z","level":"INFO","target":"t",)"
                        R"("message":"close","time.busy":"789ns","time.idle":"1.00µs",)"
                        R"("spans":[{"name":"outer","id":3}]})"
                        "\n");
}

}  // namespace
}  // namespace orvo::app
