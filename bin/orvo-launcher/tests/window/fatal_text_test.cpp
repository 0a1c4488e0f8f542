#include "orvo/app/fatal_record/fatal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvo::app {
namespace {

std::string repeated(std::size_t count, std::string_view piece) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// What a hostile configuration value could do to the launcher's own sentence.
TEST(FatalText, EscapesControlAndBidiCharacters) {
  struct Case {
    const char* name;
    std::string message;
    std::string log;
  };
  const Case cases[] = {
      {"right-to-left override", "x \u202eyreuq\u202c is not", "x \\u{202e}yreuq\\u{202c} is not"},
      {"bell and escape", "a\ab\x1b[2Jc", "a\\x07b\\x1b[2Jc"},
      {"lines and tabs stay", "read x:\n\n\tbad", "read x:\n\n\tbad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fatal_log_text(c.message), c.log);
  }
}

// The box's own breaks, by the code-point limit alone: only runs without a
// space are broken, and nothing is lost.
TEST(FatalText, LongRunsBreakAtTheLimitAndTheRestStays) {
  const std::string long_value = "https://" + std::string(292, 'a');  // 300 characters, no space
  const std::string sentence = " is not an https:// address with a host and no query";
  const RunFits any_width = [](std::string_view) { return true; };
  struct Case {
    const char* name;
    std::string text;
    std::string broken;
  };
  const Case cases[] = {
      {"a long value is cut into pieces of the limit", long_value,
       long_value.substr(0, 100) + "\n" + long_value.substr(100, 100) + "\n" + long_value.substr(200)},
      // The run breaks inside, and the launcher's sentence after it stays.
      {"a value without a space, then the sentence", "login.url: " + std::string(105, 'B') + sentence,
       "login.url: " + std::string(100, 'B') + "\n" + std::string(5, 'B') + sentence},
      {"a long sentence is left to break at its spaces", std::string(60, 'w') + " " + std::string(60, 'v'),
       std::string(60, 'w') + " " + std::string(60, 'v')},
      {"a run of the limit stays whole", std::string(100, 'a') + " " + std::string(100, 'b'),
       std::string(100, 'a') + " " + std::string(100, 'b')},
      {"every line and space stays", "read x:\n\n\t" + std::string(101, 'x') + "  y\n",
       "read x:\n\n\t" + std::string(100, 'x') + "\nx  y\n"},
      {"two-byte code points", std::string(99, 'a') + repeated(3, "\u00e9"),
       std::string(99, 'a') + "\u00e9\n" + repeated(2, "\u00e9")},
      {"three-byte code points", repeated(150, "\u20ac"), repeated(100, "\u20ac") + "\n" + repeated(50, "\u20ac")},
      {"four-byte code points", repeated(201, "\U0001F600"),
       repeated(100, "\U0001F600") + "\n" + repeated(100, "\U0001F600") + "\n\U0001F600"},
      {"an ill-formed byte counts as one", std::string(99, 'a') + "\xff" + "bb", std::string(99, 'a') + "\xff\nbb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(break_long_runs(c.text, any_width), c.broken);
  }
}

// Any measure of a run as well: here at most three bytes, so code points of
// three and four bytes show where a break may fall.
TEST(FatalText, LongRunsBreakAtTheMeasureNeverInsideACodePoint) {
  const RunFits three_bytes = [](std::string_view run) { return run.size() <= 3; };
  struct Case {
    const char* name;
    std::string text;
    std::string broken;
  };
  const Case cases[] = {
      {"runs that fit", "abc de", "abc de"},
      {"a run, then a word", "abcdefg hi", "abc\ndef\ng hi"},
      {"inside a run only between code points", "a\u20ac\u20ac", "a\n\u20ac\n\u20ac"},
      {"a code point wider than any piece stands alone", "\U0001F600\U0001F600x", "\U0001F600\n\U0001F600\nx"},
      {"empty lines stay", "\n\n", "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(break_long_runs(c.text, three_bytes), c.broken);
  }
}

}  // namespace
}  // namespace orvo::app
