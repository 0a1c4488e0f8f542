#include "orvo/app/log_filter_spec.h"

#include <gtest/gtest.h>

namespace orvo::app {
namespace {

struct SpecCase {
  const char* input;
  const char* directives;
  std::optional<std::string> pattern;
  std::vector<std::string> problems;
  friend void PrintTo(const SpecCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }
};

class FilterSpecCases : public ::testing::TestWithParam<SpecCase> {};

TEST_P(FilterSpecCases, Parses) {
  const SpecCase& c = GetParam();
  const LogFilterSpec spec = parse_filter_spec(c.input);
  EXPECT_EQ(spec.directives, c.directives);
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

TEST(TrimWhiteSpace, TrimsUnicodeSpaceAndKeepsInvalidBytes) {
  EXPECT_EQ(trim_white_space(" \t\u2028json\u0085 "), "json");
  EXPECT_EQ(trim_white_space("\xff "), "\xff");
  EXPECT_EQ(trim_white_space(" \u3000 "), "");
}

}  // namespace
}  // namespace orvo::app
