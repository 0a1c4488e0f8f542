#include "window/fatal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvo::app {
namespace {

// What a hostile configuration value could do to the launcher's own sentence.
TEST(FatalText, EscapesControlAndBidiCharactersAndWrapsOnlyTheBox) {
  const std::string long_value = "https://" + std::string(292, 'a');  // 300 characters, no space
  struct Case {
    const char* name;
    std::string message;
    std::string log;
    std::string box;
  };
  const Case cases[] = {
      {"right-to-left override", "x \u202eyreuq\u202c is not", "x \\u{202e}yreuq\\u{202c} is not",
       "x \\u{202e}yreuq\\u{202c} is not"},
      {"bell and escape", "a\ab\x1b[2Jc", "a\\x07b\\x1b[2Jc", "a\\x07b\\x1b[2Jc"},
      {"lines and tabs stay", "read x:\n\n\tbad", "read x:\n\n\tbad", "read x:\n\n\tbad"},
      {"a long value is cut into lines of the limit", long_value, long_value,
       long_value.substr(0, 100) + "\n" + long_value.substr(100, 100) + "\n" + long_value.substr(200)},
      {"a long sentence breaks at its last space", std::string(60, 'w') + " " + std::string(60, 'v'),
       std::string(60, 'w') + " " + std::string(60, 'v'), std::string(60, 'w') + "\n" + std::string(60, 'v')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fatal_log_text(c.message), c.log);
    EXPECT_EQ(fatal_box_text(c.message), c.box);
  }
}

}  // namespace
}  // namespace orvo::app
