/*
 * Table-driven checks of DirectiveFilter::parse. Each case gives a comma-separated directive
 * string, the number of notices it should report, and level/target queries with whether each is
 * shown. A second test checks max_level per target and the exact notice text.
 */
#include <gtest/gtest.h>

#include "orvo/log/log.h"

namespace orvo::log {
namespace {

struct Decision {
  Level level;
  const char* target;
  bool shown;
};

// `notices` is the expected number of notices, not their text.
struct FilterCase {
  const char* directives;
  std::vector<Decision> decisions;
  std::size_t notices;
  // Lets gtest name a failing parameter by its directive string.
  friend void PrintTo(const FilterCase& c, std::ostream* os) { *os << '"' << c.directives << '"'; }
};

class DirectiveFilterCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(DirectiveFilterCases, Decides) {
  const FilterCase& c = GetParam();
  const auto parsed = DirectiveFilter::parse(c.directives);
  EXPECT_EQ(parsed.notices.size(), c.notices) << c.directives;
  for (const Decision& d : c.decisions) {
    EXPECT_EQ(parsed.filter.enabled(d.level, d.target), d.shown)
        << c.directives << " / " << level_name(d.level) << " " << d.target;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DirectiveFilterCases,
    ::testing::Values(FilterCase{"warn,OrvoLauncher::jobs=debug",
                                 {{Level::Debug, "OrvoLauncher::jobs", true},
                                  {Level::Trace, "OrvoLauncher::jobs", false},
                                  {Level::Info, "OrvoLauncher::cli", false},
                                  {Level::Warn, "OrvoLauncher::cli", true}},
                                 0},
                      FilterCase{"OrvoLauncher=info,OrvoLauncher::cli=off",
                                 {{Level::Error, "OrvoLauncher::cli", false},
                                  {Level::Info, "OrvoLauncher::theme", true},
                                  {Level::Error, "orvo_launcher::ping", false}},
                                 0},
                      FilterCase{"info,[x]=debug", {{Level::Info, "any", true}, {Level::Debug, "any", false}}, 1},
                      // The later of two equal directives wins; the bare level too.
                      FilterCase{"a=debug,a=warn,trace,error",
                                 {{Level::Info, "a", false}, {Level::Warn, "ab", true}, {Level::Warn, "b", false}},
                                 0},
                      // A bare word is a target at trace; level words in any case.
                      FilterCase{"OrvoLauncher::cli, ERROR ,x=DeBuG",
                                 {{Level::Trace, "OrvoLauncher::cli", true},
                                  {Level::Warn, "other", false},
                                  {Level::Error, "other", true},
                                  {Level::Debug, "x::y", true}},
                                 0},
                      FilterCase{"off", {{Level::Error, "a", false}}, 0},
                      FilterCase{"", {{Level::Error, "a", false}}, 0},
                      FilterCase{"info,a=loud,b=c=d,{x},s/p", {{Level::Info, "a", true}}, 4}));

TEST(DirectiveFilterTest, MaxLevelAndNotices) {
  // The braces hold commas, and the notice quotes the span directive whole, so the split respects
  // brackets. "b=off" is valid and adds no notice.
  const auto parsed = DirectiveFilter::parse("info,a=loud,[s{x=1,y=2}]=debug,b=off");
  EXPECT_EQ(parsed.filter.max_level("zzz"), Level::Info);
  // "b=off" makes max_level report no level at all for targets under b.
  EXPECT_EQ(parsed.filter.max_level("b::c"), std::nullopt);
  // The rejected "a=loud" leaves "a" at the default info.
  EXPECT_EQ(parsed.filter.max_level("a"), Level::Info);
  EXPECT_EQ(parsed.notices,
            (std::vector<std::string>{"warning: 'a=loud' is not a log filter directive, ignoring it",
                                      "warning: span filters are not supported: '[s{x=1,y=2}]=debug', ignoring it"}));
}

}  // namespace
}  // namespace orvo::log
