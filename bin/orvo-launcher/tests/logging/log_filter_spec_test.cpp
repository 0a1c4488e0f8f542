/*
 * Checks that parse_filter_spec builds the same filter and notices that
 * log::DirectiveFilter::parse builds from the paired directive text. It also checks the message
 * pattern taken from after a '/' and the problems the spec reports, then tests trim_white_space on
 * Unicode space.
 */
#include "orvo/app/logging/log_filter_spec.h"

#include <gtest/gtest.h>

namespace orvo::app {
namespace {

struct SpecCase {
  const char* input;
  const char* directives;
  std::optional<std::string> pattern;
  std::vector<std::string> problems;
  // Failure output names a case by its input alone.
  friend void PrintTo(const SpecCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }
};

class FilterSpecCases : public ::testing::TestWithParam<SpecCase> {};

// `directives` is the facility's syntax for the filter expected: the spec
// must build the very filter (and notices) the facility reads from it.
TEST_P(FilterSpecCases, Parses) {
  const SpecCase& c = GetParam();
  const LogFilterSpec spec = parse_filter_spec(c.input);
  const auto expected = log::DirectiveFilter::parse(c.directives);
  // Filters are compared with ==, since the test prints only the directive text.
  EXPECT_TRUE(spec.filter == expected.filter) << c.directives;
  EXPECT_EQ(spec.notices, expected.notices);
  EXPECT_EQ(spec.message_pattern, c.pattern);
  EXPECT_EQ(spec.problems, c.problems);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FilterSpecCases,
    ::testing::Values(SpecCase{"", "error", {}, {}}, SpecCase{"  ", "error", {}, {}}, SpecCase{"INFO", "info", {}, {}},
                      SpecCase{"info,OrvoLauncher::jobs=debug", "info,OrvoLauncher::jobs=debug", {}, {}},
                      SpecCase{"OrvoLauncher::jobs=debug,warn", "warn,OrvoLauncher::jobs=debug", {}, {}},
                      SpecCase{"debug,info", "info", {}, {}},
                      SpecCase{"OrvoLauncher::cli", "OrvoLauncher::cli=trace", {}, {}},
                      SpecCase{"OrvoLauncher::cli= ", "OrvoLauncher::cli=trace", {}, {}},
                      SpecCase{"a=TRACE", "a=trace", {}, {}},
                      SpecCase{"info,a=loud", "info", {}, {"invalid logging spec 'loud'"}},
                      SpecCase{"a=b=c", "error", {}, {"invalid logging spec 'a=b=c'"}},
                      SpecCase{"debug/timeout", "debug", "timeout", {}},
                      SpecCase{"info/a/b", "error", {}, {"invalid logging spec 'info/a/b' (too many '/'s)"}},
                      SpecCase{"info,[s]=debug", "info,[s]=debug", {}, {}}, SpecCase{"[s]/a/b", "[s]/a/b", {}, {}},
                      SpecCase{"info/[x]", "info", "[x]", {}}, SpecCase{",,info,,", "info", {}, {}},
                      // White_Space beyond ASCII is trimmed too (U+3000, U+00A0).
                      SpecCase{"\u3000a = debug\u00a0, x=1=2, y= nope ",
                               "a=debug",
                               {},
                               {"invalid logging spec 'x=1=2'", "invalid logging spec 'nope'"}},
                      SpecCase{"a=loud/(", "error", "(", {"invalid logging spec 'loud'"}}));

// A "{" outside a span selector: the piece is skipped with the facility's own
// notice, and the rest of the text still counts.
TEST(FilterSpec, ATargetWithAFieldListIsSkippedWithTheFacilitysNotice) {
  // The piece with braces is dropped with the facility's notice, while "info" and the pattern "x"
  // still apply.
  const LogFilterSpec spec = parse_filter_spec("info,a{b}=debug/x");
  EXPECT_TRUE(spec.filter == log::DirectiveFilter::parse("info").filter);
  EXPECT_EQ(spec.notices,
            std::vector<std::string>{"warning: span filters are not supported: 'a{b}=debug', ignoring it"});
  EXPECT_EQ(spec.message_pattern, "x");
  EXPECT_EQ(spec.problems, std::vector<std::string>{});
}

TEST(TrimWhiteSpace, TrimsUnicodeSpaceAndKeepsInvalidBytes) {
  // U+2028, U+0085 and U+3000 are trimmed like ASCII space. A byte that is not valid UTF-8 is
  // kept, not trimmed.
  EXPECT_EQ(trim_white_space(" \t\u2028json\u0085 "), "json");
  EXPECT_EQ(trim_white_space("\xff "), "\xff");
  EXPECT_EQ(trim_white_space(" \u3000 "), "");
}

}  // namespace
}  // namespace orvo::app
