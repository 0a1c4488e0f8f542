// The form fields' passing conditions at their bounds.

#include <gtest/gtest.h>

#include <string>

#include "orvo/window/core/account_checks.h"

namespace orvo::window {
namespace {

// One input and whether its check must pass.
struct Row {
  std::string text;
  bool ok;
};

// Trimmed names of 3 to 24 characters pass, so 2 and 25 'a's fail at the bounds. Inner spaces
// fail, as do punctuation other than - and _, a letter with a diacritic and the empty text.
TEST(AccountChecks, AccountNames) {
  for (const Row& row : std::initializer_list<Row>{{"ab", false},
                                                   {"abc", true},
                                                   {std::string(24, 'a'), true},
                                                   {std::string(25, 'a'), false},
                                                   {"  ann  ", true},
                                                   {"an n", false},
                                                   {"ann!", false},
                                                   {"a-_b", true},
                                                   {"ännchen", false},
                                                   {"", false}}) {
    EXPECT_EQ(account_name_ok(row.text), row.ok) << row.text;
  }
}

// Each failing row breaks one rule: no @, nothing before the @, no dot in the domain, an empty
// label between dots or at either end, or a space or no-break space inside. Spaces around the
// address are trimmed.
TEST(AccountChecks, Emails) {
  for (const Row& row : std::initializer_list<Row>{{"ann.example.com", false},
                                                   {"@example.com", false},
                                                   {"ann@example", false},
                                                   {"ann@example..com", false},
                                                   {"ann@.example.com", false},
                                                   {"ann@example.com.", false},
                                                   {"ann lee@example.com", false},
                                                   {"ann@example.com\u00a0x", false},
                                                   {"ann@example.com", true},
                                                   {"  ann@example.com ", true}}) {
    EXPECT_EQ(email_ok(row.text), row.ok) << row.text;
  }
}

// The length must be 8 to 128, counted in code points. Eight copies of the 4-byte emoji make 32
// bytes yet pass as 8. Their first 16 bytes, four copies, fail.
TEST(AccountChecks, PasswordsCountCodePoints) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string eight_emoji;
  for (int i = 0; i < 8; ++i) eight_emoji += emoji;
  for (const Row& row : std::initializer_list<Row>{{std::string(7, 'p'), false},
                                                   {std::string(8, 'p'), true},
                                                   {std::string(128, 'p'), true},
                                                   {std::string(129, 'p'), false},
                                                   {eight_emoji, true},
                                                   {eight_emoji.substr(0, 16), false},
                                                   {" pass word ", true}}) {
    EXPECT_EQ(password_ok(row.text), row.ok) << row.text;
  }
  // again_ok compares exactly, with no trimming, so a trailing space fails, and two empty texts
  // fail too.
  EXPECT_FALSE(again_ok("", ""));
  EXPECT_TRUE(again_ok("password", "password"));
  EXPECT_FALSE(again_ok("password ", "password"));
}

TEST(AccountChecks, Codes) {
  // Reset codes count bytes, unlike passwords: four two-byte characters make the 8 that pass, and
  // five make 10 and fail.
  EXPECT_TRUE(reset_code_ok("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));           // 8 bytes
  EXPECT_FALSE(reset_code_ok("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));  // 10 bytes
  // The trimmed text is counted, inner spaces included, whatever its letters.
  for (const Row& row : std::initializer_list<Row>{{" ABCD1234 ", true},
                                                   {"abcd1234", true},
                                                   {"\tabcd-123\n", true},
                                                   {"abcd 123", true},
                                                   {"ABCD 1234", false},
                                                   {"  abcd efgh ", false},
                                                   {"ABCD123", false}}) {
    // Tab and newline are trimmed like spaces, so "\tabcd-123\n" leaves 8 characters.
    EXPECT_EQ(reset_code_ok(row.text), row.ok) << row.text;
  }
  // Six digits pass with a space or a dash between the halves, and so does a grouped 16-letter
  // code. Five digits, 16 upper-case letters with no grouping and the empty text all fail.
  for (const Row& row : std::initializer_list<Row>{{" 123 456 ", true},
                                                   {"123-456", true},
                                                   {"abcd-efgh-jkmn-pqrs", true},
                                                   {"12345", false},
                                                   {"ABCDEFGHIJKMNPQR", false},
                                                   {"", false}}) {
    EXPECT_EQ(two_factor_code_ok(row.text), row.ok) << row.text;
  }
}

// The flags run account name, email, password, password again, and false marks a failure. Failed
// names are joined by commas, with "and" before the last. An empty list names all four, and no
// failure gives the empty text.
TEST(AccountChecks, FailedNames) {
  EXPECT_EQ(failed_names_text({true, false, true, true}), "the email");
  EXPECT_EQ(failed_names_text({false, true, true, false}), "the account name and the password again");
  EXPECT_EQ(failed_names_text({false, false, true, false}), "the account name, the email and the password again");
  EXPECT_EQ(failed_names_text({}), "the account name, the email, the password and the password again");
  EXPECT_EQ(failed_names_text({true, true, true, true}), "");
}

}  // namespace
}  // namespace orvo::window
