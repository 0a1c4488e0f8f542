/*
 * Tests plan_logging, which turns environment variables and a terminal flag into a LoggingPlan.
 * The plan holds a level filter, an optional message pattern, the text or JSON format, span close
 * events, colour, and the warnings met on the way. Each test serves variables from a FakeEnv map
 * whose getter records every name looked up, and plan_with runs that with "info" as the default.
 * The checks cover how values are trimmed and matched by case, the order warnings are gathered in,
 * the order of the colour rules, and which variables are read and how often.
 */
#include <map>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "orvo/app/logging/logging.h"

namespace orvo::app {
namespace {

using log::Level;

// An injected environment that records every name it is asked for.
struct FakeEnv {
  // The std::less<> comparator lets find take the string_view name directly, without building a
  // std::string.
  std::map<std::string, std::string, std::less<>> values;
  // Names in the order they were asked, duplicates kept, so the last two tests can check both
  // order and repeats.
  std::vector<std::string> asked;

  // The lambda captures this, so the FakeEnv must outlive every call of the returned getter.
  EnvGetter getter() {
    return [this](std::string_view name) -> std::optional<std::string> {
      asked.emplace_back(name);
      auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  }
};

// Every test except the last two goes through here, with "info" as the default and no terminal
// unless tty is set; the names asked are dropped with env.
LoggingPlan plan_with(std::map<std::string, std::string, std::less<>> values, bool tty = false) {
  FakeEnv env{std::move(values), {}};
  return plan_logging("info", env.getter(), tty);
}

TEST(PlanLogging, FormatAndSpanValues) {
  // Values are trimmed but not case-folded: " json " is Json, "JSON" falls back to Text with a
  // warning naming the fallback, and an empty value is Text with no warning.
  EXPECT_EQ(plan_with({{"ORVO_LOG_FORMAT", " json "}}).format, LogFormat::Json);
  EXPECT_EQ(plan_with({{"ORVO_LOG_FORMAT", ""}}).format, LogFormat::Text);
  EXPECT_TRUE(plan_with({{"ORVO_LOG_FORMAT", ""}}).warnings.empty());
  const auto caps = plan_with({{"ORVO_LOG_FORMAT", "JSON"}});
  EXPECT_EQ(caps.format, LogFormat::Text);
  EXPECT_EQ(caps.warnings, std::vector<std::string>{"warning: ORVO_LOG_FORMAT=JSON is not text or json: text"});

  // The same rule holds for spans: "close " trims to Close, while "Close" falls back to None with
  // a warning.
  EXPECT_EQ(plan_with({{"ORVO_LOG_SPANS", "close "}}).span_events, SpanEvents::Close);
  EXPECT_EQ(plan_with({{"ORVO_LOG_SPANS", " none"}}).span_events, SpanEvents::None);
  const auto close = plan_with({{"ORVO_LOG_SPANS", "Close"}});
  EXPECT_EQ(close.span_events, SpanEvents::None);
  EXPECT_EQ(close.warnings, std::vector<std::string>{"warning: ORVO_LOG_SPANS=Close is not close or none: none"});
}

TEST(PlanLogging, FilterVariable) {
  const auto unset = plan_with({});
  EXPECT_TRUE(unset.filter.enabled(Level::Info, "OrvoLauncher::cli"));
  EXPECT_FALSE(unset.filter.enabled(Level::Debug, "OrvoLauncher::cli"));
  // An empty or blank ORVO_LOG does not give the "info" default: only Error passes.
  for (const char* empty : {"", "  "}) {
    const auto plan = plan_with({{"ORVO_LOG", empty}});
    EXPECT_TRUE(plan.filter.enabled(Level::Error, "x"));
    EXPECT_FALSE(plan.filter.enabled(Level::Warn, "x"));
  }
  // Not valid UTF-8: not set, no warning, the default.
  const auto invalid = plan_with({{"ORVO_LOG", "debug\xff"}, {"ORVO_LOG_FORMAT", "\xffjson"}});
  EXPECT_TRUE(invalid.filter.enabled(Level::Info, "x"));
  EXPECT_FALSE(invalid.filter.enabled(Level::Debug, "x"));
  EXPECT_EQ(invalid.format, LogFormat::Text);
  EXPECT_TRUE(invalid.warnings.empty());

  // The text after '/' is compiled into plan.pattern, apart from the level part "debug" before it,
  // which still sets the filter.
  const auto pattern = plan_with({{"ORVO_LOG", "debug/time(out)?"}});
  ASSERT_NE(pattern.pattern, nullptr);
  EXPECT_TRUE(RE2::PartialMatch("a timeout here", *pattern.pattern));
  EXPECT_TRUE(pattern.filter.enabled(Level::Debug, "x"));

  // The raw "[" path: the facility skips the selector, the rest applies.
  const auto raw = plan_with({{"ORVO_LOG", "info,[x]=debug"}});
  EXPECT_TRUE(raw.filter.enabled(Level::Info, "x"));
  EXPECT_FALSE(raw.filter.enabled(Level::Debug, "x"));
  EXPECT_EQ(raw.warnings,
            std::vector<std::string>{"warning: span filters are not supported: '[x]=debug', ignoring it"});
}

TEST(PlanLogging, BadPatternKeepsTheDirectives) {
  // The pattern "(abc" fails to compile, so pattern stays null, but "warn" still sets the filter;
  // the warning carries RE2's error text and the pattern.
  const auto plan = plan_with({{"ORVO_LOG", "warn/(abc"}});
  EXPECT_EQ(plan.pattern, nullptr);
  EXPECT_TRUE(plan.filter.enabled(Level::Warn, "x"));
  EXPECT_FALSE(plan.filter.enabled(Level::Info, "x"));
  EXPECT_EQ(plan.warnings, std::vector<std::string>{"warning: invalid regex filter - missing ): (abc, ignoring it"});
  // RE2 rejects the lookahead "(?=" with a different error text.
  EXPECT_EQ(plan_with({{"ORVO_LOG", "info/(?=x)"}}).warnings,
            std::vector<std::string>{"warning: invalid regex filter - invalid perl operator: (?=, ignoring it"});
}

TEST(PlanLogging, AllWarningsInOrder) {
  // The regex warning comes last, after the format and spans warnings, even though it belongs to
  // the first variable read.
  const auto plan = plan_with({{"ORVO_LOG", "a=b=c/("}, {"ORVO_LOG_FORMAT", "xml"}, {"ORVO_LOG_SPANS", "x"}});
  EXPECT_EQ(plan.warnings, (std::vector<std::string>{
                               "warning: invalid logging spec 'a=b=c', ignoring it",
                               "warning: ORVO_LOG_FORMAT=xml is not text or json: text",
                               "warning: ORVO_LOG_SPANS=x is not close or none: none",
                               "warning: invalid regex filter - missing ): (, ignoring it",
                           }));
  // Only ERROR is left of the filter.
  EXPECT_TRUE(plan.filter.enabled(Level::Error, "a"));
  EXPECT_FALSE(plan.filter.enabled(Level::Warn, "a"));
}

TEST(PlanLogging, FacilityNoticesComeBeforeTheRegexWarning) {
  // Both comma-separated parts get a facility warning, in their order, and the "(" gives no regex
  // warning at all.
  const auto plan = plan_with({{"ORVO_LOG", "[s]=x,info/("}});
  // The "[" rule passes everything to the facility: no pattern is taken.
  EXPECT_EQ(plan.warnings,
            (std::vector<std::string>{"warning: span filters are not supported: '[s]=x', ignoring it",
                                      "warning: span filters are not supported: 'info/(', ignoring it"}));
}

// Each optional variable is put in the environment only when it holds a value; colour is the
// expected result.
struct ColourCase {
  std::optional<std::string> style, force, no_color, clicolor;
  bool tty;
  std::optional<std::string> term;
  bool colour;
};

TEST(PlanLogging, ColourRulesInOrder) {
  using O = std::optional<std::string>;
  const O unset;
  // The rows run in this order: "never" beats CLICOLOR_FORCE=1 on a tty; "always" beats NO_COLOR
  // and TERM=dumb off a tty; "Always" is not recognised; CLICOLOR_FORCE=1 beats NO_COLOR.
  // CLICOLOR_FORCE set to "0" or to "" forces nothing. An empty NO_COLOR is ignored, and
  // NO_COLOR=1, CLICOLOR=0 or TERM=dumb turn colour off. A bare tty turns it on, and " never" is
  // not trimmed.
  const ColourCase cases[] = {
      {"never", "1", unset, unset, true, "xterm", false},   {"always", unset, "1", unset, false, "dumb", true},
      {"Always", unset, unset, unset, false, unset, false}, {unset, "1", "1", unset, false, unset, true},
      {unset, "0", unset, unset, true, "xterm", true},      {unset, "", unset, unset, false, unset, false},
      {unset, unset, "", unset, true, "xterm", true},       {unset, unset, "1", unset, true, unset, false},
      {unset, unset, unset, "0", true, unset, false},       {unset, unset, unset, unset, true, "dumb", false},
      {unset, unset, unset, unset, true, unset, true},      {" never", unset, unset, unset, true, unset, true},
  };
  // The index is kept so that a failure names its row.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const ColourCase& c = cases[i];
    std::map<std::string, std::string, std::less<>> env;
    // An unset optional leaves the name out of the map, so unset and empty stay different cases.
    auto put = [&env](const char* name, const O& v) {
      if (v) env[name] = *v;
    };
    put("ORVO_LOG_STYLE", c.style);
    put("CLICOLOR_FORCE", c.force);
    put("NO_COLOR", c.no_color);
    put("CLICOLOR", c.clicolor);
    put("TERM", c.term);
    EXPECT_EQ(plan_with(env, c.tty).colour.on, c.colour) << "row " << i;
  }
}

TEST(PlanLogging, JsonReadsNoColourVariable) {
  // With JSON, colour stays off even when forced on a tty, and no colour variable or TERM is asked
  // for.
  FakeEnv env{{{"ORVO_LOG_FORMAT", "json"}, {"ORVO_LOG_STYLE", "always"}, {"CLICOLOR_FORCE", "1"}}, {}};
  const auto plan = plan_logging("info", env.getter(), true);
  EXPECT_FALSE(plan.colour.on);
  EXPECT_EQ(env.asked, (std::vector<std::string>{"ORVO_LOG", "ORVO_LOG_FORMAT", "ORVO_LOG_SPANS"}));
}

// With a tty and nothing forcing colour, 8 names are read; sorting puts repeats side by side, so
// adjacent_find would find any name asked twice.
TEST(PlanLogging, EachVariableIsReadOnce) {
  FakeEnv env{{{"TERM", "xterm"}}, {}};
  (void)plan_logging("info", env.getter(), true);
  std::vector<std::string> sorted = env.asked;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(env.asked.size(), 8u);
}

}  // namespace
}  // namespace orvo::app
