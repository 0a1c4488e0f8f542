/*
 * Tests the logging front end through the LogCapture test subscriber. The cases cover macros that
 * skip argument evaluation when disabled, message-then-fields order, Value's alternatives,
 * install-once, bridge filtering, capture across threads and in any destruction order, and span
 * nesting, recording and close timing.
 */
#include "orvo/log/log.h"

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "orvo/test/log_capture.h"

namespace orvo::log {
namespace {

using orvo::testing::LogCapture;

TEST(LogMacro, DisabledEventEvaluatesNothing) {
  // No capture alive: the capture subscriber reports every level disabled.
  int calls = 0;
  auto side_effect = [&calls] { return ++calls; };
  ORVO_INFO("t", "value {}", side_effect());
  // The Fields argument is wrapped in parentheses because its braces hold commas, which the
  // preprocessor would otherwise split into separate macro arguments.
  ORVO_EVENT(Level::Error, "t", (Fields{{"n", side_effect()}}), "x {}", side_effect());
  EXPECT_EQ(calls, 0);

  LogCapture capture;
  ORVO_INFO("t", "value {}", side_effect());
  // Once a capture is alive, the format argument is evaluated exactly once, so the message reads
  // "value 1".
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(capture.messages("t"), std::vector<std::string>{"value 1"});
}

TEST(LogMacro, RecordsMessageFirstThenFields) {
  LogCapture capture;
  ORVO_EVENT(Level::Warn, "OrvoLauncher::jobs",
             (Fields{{"job", "sign-in"}, {"count", 3}, {"size", std::size_t{7}}, {"ok", true}}), "the {}: timed out",
             "login service");
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, Level::Warn);
  EXPECT_EQ(events[0].target, "OrvoLauncher::jobs");
  EXPECT_EQ(events[0].message, "the login service: timed out");
  EXPECT_EQ(events[0].fields.at("job"), "sign-in");
  // The capture stores field values as text, so integers and bools are compared in their printed
  // form.
  EXPECT_EQ(events[0].fields.at("count"), "3");
  EXPECT_EQ(events[0].fields.at("size"), "7");
  EXPECT_EQ(events[0].fields.at("ok"), "true");
  EXPECT_EQ(capture.count(Level::Warn, "OrvoLauncher::jobs"), 1u);
  EXPECT_EQ(capture.count(Level::Info, "OrvoLauncher::jobs"), 0u);
}

TEST(Value, IntegersKeepTheirSignedness) {
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(Value(-3)));
  EXPECT_TRUE(std::holds_alternative<std::uint64_t>(Value(3u)));
  // Every unsigned integer, size_t included, maps to uint64, and a string literal picks
  // std::string rather than bool.
  EXPECT_TRUE(std::holds_alternative<std::uint64_t>(Value(std::size_t{3})));
  EXPECT_TRUE(std::holds_alternative<bool>(Value(true)));
  EXPECT_TRUE(std::holds_alternative<std::string>(Value("text")));
  EXPECT_TRUE(std::holds_alternative<double>(Value(1.5)));
}

// Accepts every level and ignores events; it serves only as a second candidate for install.
class FieldOrderSubscriber : public Subscriber {
 public:
  bool enabled(Level, std::string_view) const override { return true; }
  void event(const Event&) override {}
};

TEST(Install, SecondCallChangesNothing) {
  // The binary's capture subscriber is installed by the first capture.
  { LogCapture capture; }
  Subscriber* first = installed();
  ASSERT_NE(first, nullptr);
  // Static, so its address would outlive the test had install accepted it.
  static FieldOrderSubscriber other;
  EXPECT_FALSE(install(&other));
  EXPECT_FALSE(install(nullptr));
  EXPECT_EQ(installed(), first);
}

TEST(Bridge, IsFilteredAndKeepsExtraFields) {
  // Sent before any capture exists, so the bridge's filter drops it.
  bridge_record(Level::Warn, "qt", "dropped, nobody listens");
  LogCapture capture;
  bridge_record(Level::Warn, "qt", "a warning", Fields{{"log.file", "w.cpp"}, {"log.line", 12}});
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "a warning");
  EXPECT_EQ(events[0].fields.at("log.file"), "w.cpp");
  EXPECT_EQ(events[0].fields.at("log.line"), "12");
}

TEST(LogCaptureTest, CollectsEventsFromOtherThreads) {
  LogCapture capture;
  {
    // The jthread joins at the closing brace, so the event is recorded before the check below.
    std::jthread worker([] { ORVO_INFO("orvo_launcher::install", "put {}", "a.pak"); });
  }
  EXPECT_EQ(capture.messages(Level::Info, "orvo_launcher::install"), std::vector<std::string>{"put a.pak"});
}

TEST(LogCaptureTest, CapturesMayGoInAnyOrder) {
  auto older = std::make_unique<LogCapture>();
  {
    LogCapture newer;
    // Destroying the older capture first must leave the newer one receiving events.
    older.reset();  // the older one goes first
    ORVO_INFO("t", "to the newer");
    EXPECT_EQ(newer.messages("t"), std::vector<std::string>{"to the newer"});
  }
  EXPECT_FALSE(enabled(Level::Error, "t"));
  // With no capture left, the error goes nowhere and nothing fails.
  ORVO_ERROR("t", "to nobody");
}

TEST(SpanTest, EventsCarryTheEnteredSpansOutermostFirst) {
  LogCapture capture;
  Span outer(Level::Info, "t", "outer", Fields{{"id", 3}});
  Span inner(Level::Info, "t", "inner");
  {
    auto g1 = outer.enter();
    // Inner is entered second, so it sits on top of the thread stack and comes last in each
    // event's span list.
    auto g2 = inner.enter();
    ORVO_INFO("t", "inside");
  }
  ORVO_INFO("t", "outside");
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].spans, (std::vector<std::string>{"outer", "inner"}));
  EXPECT_TRUE(events[1].spans.empty());
}

TEST(SpanTest, ClosesWhenTheLastHandleGoes) {
  LogCapture capture;
  {
    Span span(Level::Debug, "t", "work");
    Span copy = span;
    { Span gone = span; }  // NOLINT(performance-unnecessary-copy-initialization): its end is the case
    EXPECT_TRUE(capture.closes().empty());
    span.record("late", 1);
  }
  const auto closes = capture.closes();
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].name, "work");
  // The span closes once, when its last copy is destroyed at the brace.
  EXPECT_EQ(closes[0].level, Level::Debug);
}

TEST(SpanTest, DisabledSpanIsInert) {
  // Created before any capture exists, so it is disabled for good, even after a capture appears.
  Span span(Level::Info, "t", "nobody listens");
  EXPECT_FALSE(span.is_enabled());
  LogCapture capture;
  {
    auto guard = span.enter();
    ORVO_INFO("t", "m");
  }
  // Reassigning the disabled span reports no close.
  span = Span();
  ASSERT_EQ(capture.size(), 1u);
  EXPECT_TRUE(capture.events()[0].spans.empty());
  EXPECT_TRUE(capture.closes().empty());
}

TEST(SpanTest, RecordedFieldsAppearInLaterEventsInRecordingOrder) {
  LogCapture capture;
  Span span(Level::Info, "t", "s", Fields{{"a", 1}});
  auto guard = span.enter();
  ORVO_INFO("t", "before");
  span.record("b", "two");
  span.record("a", 3);
  ORVO_INFO("t", "after");
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The event sent before the records keeps the old snapshot, and the record calls append without
  // replacing, so "a" appears twice.
  EXPECT_EQ(events[0].span_fields.at(0), (Pairs{{"a", "1"}}));
  EXPECT_EQ(events[1].span_fields.at(0), (Pairs{{"a", "1"}, {"b", "two"}, {"a", "3"}}));
}

TEST(SpanTest, EnteredOnTwoThreadsAtOnceBusyPlusIdleIsLifetime) {
  LogCapture capture;
  const auto start = std::chrono::steady_clock::now();
  {
    Span span(Level::Info, "t", "shared");
    std::barrier both_inside(2);
    // The lambda copies the span, so each thread holds its own handle and the span closes only
    // after both threads and the outer handle let go.
    auto work = [&both_inside, span] {
      auto guard = span.enter();
      // The barrier guarantees that both guards are alive at once, so the busy time overlaps.
      both_inside.arrive_and_wait();
      ORVO_INFO("t", "in the span");
    };
    std::jthread a(work);
    std::jthread b(work);
  }
  const auto outer = std::chrono::steady_clock::now() - start;
  const auto closes = capture.closes();
  ASSERT_EQ(closes.size(), 1u);
  const auto lifetime = closes[0].busy + closes[0].idle;
  EXPECT_LE(closes[0].busy, lifetime);
  EXPECT_GE(closes[0].idle.count(), 0);
  // Lifetime runs from span creation to close, inside the measured outer interval.
  EXPECT_LE(lifetime, outer);
  EXPECT_GT(closes[0].busy.count(), 0);
  for (const auto& e : capture.events()) EXPECT_EQ(e.spans, std::vector<std::string>{"shared"});
  EXPECT_EQ(capture.size(), 2u);
}

}  // namespace
}  // namespace orvo::log
