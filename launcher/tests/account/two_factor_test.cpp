/*
 * Checks how typed two-factor codes are normalized, how a TwoFactorChallenge turns expires_in into
 * a steady_clock deadline, and how a challenge prints. normalize_recovery_code runs over a
 * parameterized table of CodeRow forms, each reported under its own row name. The challenge tests
 * pass an explicit now to TwoFactorChallenge::create, so deadlines can be compared exactly, up to
 * the clock's maximum.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "orvo/launcher/account/two_factor.h"
#include "orvo/test/case_name.h"

namespace orvo::launcher {
namespace {

struct CodeRow {
  std::string name;
  std::string typed;
  // Empty when the typed text must be rejected.
  std::optional<std::string> code;
};

// gtest calls this overload to print a parameter, so a failing case shows the row name rather than
// raw bytes.
void PrintTo(const CodeRow& row, std::ostream* out) { *out << row.name; }

class NormalizeRecoveryCode : public ::testing::TestWithParam<CodeRow> {};

// Compares optionals, so a rejected row needs nullopt and an accepted one the exact normalized
// text.
TEST_P(NormalizeRecoveryCode, GivesTheCodeOrNone) {
  EXPECT_EQ(normalize_recovery_code(GetParam().typed), GetParam().code);
}

// Accepted: six digits, or sixteen characters that get upper-cased. Spaces, dashes, tabs, line
// ends and the named Unicode spaces are dropped wherever they stand. Rejected: five or seven
// digits, a sixteen-character code holding any of 0, 1, I, l or O, non-ASCII digits, a zero-width
// space, an en dash, invalid, overlong or truncated UTF-8, a NUL, and input left empty once
// separators go.
INSTANTIATE_TEST_SUITE_P(
    Forms, NormalizeRecoveryCode,
    ::testing::Values(
        // clang-format off
        CodeRow{"six digits", "123456", "123456"},
        CodeRow{"spaces before between and after", "  12 34 56 ", "123456"},
        CodeRow{"pairs joined by dashes", "12-34-56", "123456"},
        CodeRow{"five digits", "12345", std::nullopt},
        CodeRow{"seven digits", "1234567", std::nullopt},
        CodeRow{"a recovery code in lower case groups", "abcd-efgh-jkmn-pqrs", "ABCDEFGHJKMNPQRS"},
        CodeRow{"a recovery code with digits", "2345 6789 wxyz ABCD", "23456789WXYZABCD"},
        CodeRow{"holding 0", "0BCDEFGHJKMNPQRS", std::nullopt},
        CodeRow{"holding 1", "1BCDEFGHJKMNPQRS", std::nullopt},
        CodeRow{"holding I", "IBCDEFGHJKMNPQRS", std::nullopt},
        CodeRow{"holding l", "lBCDEFGHJKMNPQRS", std::nullopt},
        CodeRow{"holding O", "OBCDEFGHJKMNPQRS", std::nullopt},
        CodeRow{"sixteen digits of the alphabet but one 1", "2222333344441555", std::nullopt},
        CodeRow{"tab between groups", "ABCD\tEFGH\tJKMN\tPQRS", "ABCDEFGHJKMNPQRS"},
        CodeRow{"line feed between groups", "ABCD\nEFGH\r\nJKMN\nPQRS", "ABCDEFGHJKMNPQRS"},
        CodeRow{"no-break space between groups", "ABCD\xc2\xa0" "EFGH\xc2\xa0JKMN\xc2\xa0PQRS", "ABCDEFGHJKMNPQRS"},
        CodeRow{"ideographic space", "123\xe3\x80\x80" "456", "123456"},
        CodeRow{"line separator", "123\xe2\x80\xa8" "456", "123456"},
        CodeRow{"full-width digits", "\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94\xef\xbc\x95\xef\xbc\x96",
                std::nullopt},
        CodeRow{"Arabic-Indic digits", "\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6", std::nullopt},
        CodeRow{"a zero-width space is no White_Space", "123\xe2\x80\x8b" "456", std::nullopt},
        CodeRow{"an en dash is not a dash", "123\xe2\x80\x93" "456", std::nullopt},
        CodeRow{"empty", "", std::nullopt},
        CodeRow{"only dashes and spaces", "- - -", std::nullopt},
        CodeRow{"invalid UTF-8", "123\xff" "456", std::nullopt},
        CodeRow{"an overlong space", "123\xc0\xa0" "456", std::nullopt},
        CodeRow{"a truncated sequence at the end", "123456\xe3\x80", std::nullopt},
        CodeRow{"a NUL inside", std::string("123\0" "456", 7), std::nullopt}),
    // clang-format on
    orvo::testing::RowName{});

using std::chrono::steady_clock;

TEST(TwoFactorChallenge, DeadlineIsNowPlusExpiresIn) {
  // create sets the deadline to now plus expires_in seconds: 0 gives now itself and 300 gives now
  // plus 300 s. trust starts false.
  const auto now = steady_clock::now();
  const auto zero = TwoFactorChallenge::create("ana", Challenge{"ch", 0}, now);
  EXPECT_EQ(zero.deadline, now);
  const auto five_minutes = TwoFactorChallenge::create("ana", Challenge{"ch", 300}, now);
  EXPECT_EQ(five_minutes.deadline, now + std::chrono::seconds(300));
  EXPECT_EQ(five_minutes.account, "ana");
  EXPECT_EQ(five_minutes.challenge, "ch");
  EXPECT_FALSE(five_minutes.trust);
}

TEST(TwoFactorChallenge, AnUnrepresentableDeadlineSaturates) {
  const auto now = steady_clock::now();
  // room counts whole seconds left before the clock's maximum. duration_cast truncates, so now
  // plus room seconds still fits.
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(steady_clock::time_point::max() - now).count();
  const auto last = static_cast<std::uint64_t>(room);
  struct Row {
    std::uint64_t expires_in;
    bool saturates;
  };
  // last is the largest expires_in that fits and last + 1 the smallest that does not. Those two
  // and both huge values exercise the limit: all but last must clamp to max rather than wrap.
  for (const Row& row : {Row{std::numeric_limits<std::uint64_t>::max(), true},
                         Row{static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), true},
                         Row{last + 1, true}, Row{last, false}}) {
    SCOPED_TRACE(row.expires_in);
    const auto made = TwoFactorChallenge::create("a", Challenge{"c", row.expires_in}, now);
    if (row.saturates) {
      EXPECT_EQ(made.deadline, steady_clock::time_point::max());
    } else {
      // Below the limit the deadline is exact, with no clamping applied early.
      EXPECT_EQ(made.deadline, now + std::chrono::seconds(static_cast<std::int64_t>(row.expires_in)));
      EXPECT_LE(made.deadline, steady_clock::time_point::max());
    }
  }
  // From the clock's very start, too.
  EXPECT_EQ(TwoFactorChallenge::create("a", Challenge{"c", std::numeric_limits<std::uint64_t>::max()},
                                       steady_clock::time_point{})
                .deadline,
            steady_clock::time_point::max());
}

TEST(TwoFactorChallenge, FormsHideTheChallenge) {
  auto made = TwoFactorChallenge::create("ana", Challenge{"secret-challenge", 60}, steady_clock::now());
  made.trust = true;
  std::ostringstream stream;
  stream << made;
  // Both the fmt and the ostream form must mask the challenge as "***" while still showing the
  // quoted account and the trust flag.
  for (const std::string& text : {fmt::format("{}", made), stream.str()}) {
    EXPECT_EQ(text.find("secret-challenge"), std::string::npos) << text;
    EXPECT_NE(text.find("challenge: ***"), std::string::npos) << text;
    EXPECT_NE(text.find("\"ana\""), std::string::npos) << text;
    EXPECT_NE(text.find("trust: true"), std::string::npos) << text;
  }
}

// The label names the platform; on other systems only the common prefix is checked.
TEST(DeviceLabel, NamesThisOperatingSystem) {
#if defined(__linux__)
  EXPECT_EQ(device_label(), "Orvo launcher on Linux");
#elif defined(__APPLE__)
  EXPECT_EQ(device_label(), "Orvo launcher on macOS");
#else
  EXPECT_TRUE(device_label().starts_with("Orvo launcher on "));
#endif
}

}  // namespace
}  // namespace orvo::launcher
