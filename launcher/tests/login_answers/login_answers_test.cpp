/*
 * Tests for the readers of login-service answers (`read_session`, `read_standing`,
 * `read_registered`, `read_refusal`, `read_challenge`), which accept each answer either as a JSON
 * object with named fields or as an array holding the same fields by position. When reading text,
 * every error message ends with the line and column it points at. A parameterized table runs each
 * body through a small wrapper that turns the result into one string, either "(read)" or the exact
 * message. Later tests read from a value already built by `proto::parse_json_value`, where a
 * repeated key keeps its last value and errors carry no position. The last test checks that the
 * debug forms mask secret fields.
 */
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "orvo/launcher/login_answers/login_answers.h"

namespace orvo::launcher {
namespace {

using proto::describe_read_error;

// Flattens success to the marker "(read)" so a table row can expect success or a particular
// failure with one string compare.
template <class T>
std::string message_of(const std::expected<T, proto::ReadError>& read) {
  return read ? std::string("(read)") : describe_read_error(read.error());
}

TEST(Session, TwoValuesMakeAWholeSessionInEitherForm) {
  // Only the first two fields are given, so every other field takes its empty, absent or false
  // default.
  Session expected{"tok", 3600, {}, {}, {}, false, {}, {}};
  EXPECT_EQ(read_session(R"({"token": "tok", "expires_in": 3600})"), expected);
  // The array form fills fields by position in the struct's order, so two elements are the same
  // two fields as the object above.
  EXPECT_EQ(read_session(R"(["tok", 3600])"), expected);
}

TEST(Session, ReadsEveryField) {
  // 18446744073709551615 is the largest u64 and 255 the largest u8, so both bounds are accepted,
  // and a negative avatar_realm shows that field is signed. The two characters use the two forms:
  // the object omits the fourth field and gets "", and the array's null last field gives an empty
  // value.
  auto session = read_session(R"({"token": "t", "expires_in": 18446744073709551615, "avatars": ["Ana", "Bo"],
        "avatar_realm": -3, "second_factor": true, "device": "dev", "device_expires_in": null,
        "characters": [{"realm": 1, "name": "Ana", "level": 255, "last_played": -5},
                       [2, "Bo", 0, "mage", null]]})");
  ASSERT_TRUE(session) << message_of(session);
  EXPECT_EQ(*session, (Session{"t",
                               18446744073709551615u,
                               {"Ana", "Bo"},
                               -3,
                               {{1, "Ana", 255, "", -5}, {2, "Bo", 0, "mage", {}}},
                               true,
                               "dev",
                               {}}));
}

// One table row: `what` is the label shown for the row, `read` is one of the wrappers below, and
// `body` is the raw answer text.
struct AnswerRow {
  const char* what;
  std::string (*read)(std::string_view);
  std::string body;
  std::string expected;  // "(read)" or the whole message
};

// gtest finds this overload by argument lookup and prints only the label, so a failing row is
// named by what it checks.
void PrintTo(const AnswerRow& row, std::ostream* out) { *out << row.what; }

// These wrappers give each reader the common `read` signature that AnswerRow stores.
std::string session_of(std::string_view body) { return message_of(read_session(body)); }
std::string standing_of(std::string_view body) { return message_of(read_standing(body)); }
std::string registered_of(std::string_view body) { return message_of(read_registered(body)); }
std::string refusal_of(std::string_view body) { return message_of(read_refusal(body)); }

class ObjectAndArrayRules : public ::testing::TestWithParam<AnswerRow> {};

// Holds when the wrapper's flattened string equals the row's expected string exactly, position
// included.
TEST_P(ObjectAndArrayRules, Hold) { EXPECT_EQ(GetParam().read(GetParam().body), GetParam().expected); }

// In text mode, unknown keys are skipped whatever their nesting and may repeat, but a known key
// given twice is an error. A missing field is reported at the closing brace or bracket: in
// `{"token": "t"}` that is column 14. When several fields are missing, the first in field order is
// named. A wrong value points at its first character: `-1` in `["t", -1]` starts at column 7.
// Optional fields still reject null, an array longer than the struct's field count fails, and keys
// are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Table, ObjectAndArrayRules,
    ::testing::Values(
        AnswerRow{"unknown keys with any value", session_of,
                  R"({"x": {"y": [1, {"z": null}]}, "token": "t", "w": [[]], "expires_in": 1})", "(read)"},
        AnswerRow{"an unknown key twice", session_of, R"({"x": 1, "token": "t", "x": "again", "expires_in": 1})",
                  "(read)"},
        AnswerRow{"token twice", session_of, R"({"token": "t", "expires_in": 1, "token": "t"})",
                  "duplicate field `token` at line 1 column 33"},
        AnswerRow{"token before expires_in", session_of, "{}", "missing field `token` at line 1 column 2"},
        AnswerRow{"expires_in missing", session_of, R"({"token": "t"})",
                  "missing field `expires_in` at line 1 column 14"},
        AnswerRow{"Token is not token", session_of, R"({"Token": "t", "expires_in": 1})",
                  "missing field `token` at line 1 column 31"},
        AnswerRow{"realm before name and level", session_of, R"(["t", 1, [], null, [{"level": 1}]])",
                  "missing field `realm` at line 1 column 32"},
        AnswerRow{"level last", session_of, R"(["t", 1, [], null, [{"realm": 1, "name": "n"}]])",
                  "missing field `level` at line 1 column 45"},
        AnswerRow{"level 256", session_of, R"(["t", 1, [], null, [[1, "n", 256]]])",
                  "invalid value: integer `256`, expected u8 at line 1 column 30"},
        AnswerRow{"a character neither object nor array", session_of, R"(["t", 1, [], null, ["n"]])",
                  R"(invalid type: string "n", expected struct RealmCharacter at line 1 column 21)"},
        AnswerRow{"a short character", session_of, R"(["t", 1, [], null, [[1, "n"]]])",
                  "invalid length 2, expected struct RealmCharacter with 5 elements at line 1 column 28"},
        AnswerRow{"null avatars", session_of, R"({"token": "t", "expires_in": 1, "avatars": null})",
                  "invalid type: null, expected a sequence at line 1 column 44"},
        AnswerRow{"null second_factor", session_of, R"(["t", 1, [], null, [], null])",
                  "invalid type: null, expected a boolean at line 1 column 24"},
        AnswerRow{"expires_in -1", session_of, R"(["t", -1])",
                  "invalid value: integer `-1`, expected u64 at line 1 column 7"},
        AnswerRow{"expires_in 3600.0", session_of, R"(["t", 3600.0])",
                  "invalid type: floating point `3600.0`, expected u64 at line 1 column 7"},
        AnswerRow{"expires_in as text", session_of, R"(["t", "3600"])",
                  R"(invalid type: string "3600", expected u64 at line 1 column 7)"},
        AnswerRow{"nine elements", session_of, R"(["t", 1, [], null, [], false, null, null, 0])",
                  "invalid length 9, expected fewer elements in array at line 1 column 44"},
        AnswerRow{"a null body", session_of, "null", "invalid type: null, expected struct Session at line 1 column 1"},
        AnswerRow{"garbage after the value", session_of, R"(["t", 1] ])", "trailing characters at line 1 column 10"},
        AnswerRow{"empty standing", standing_of, "{}", "missing field `banned` at line 1 column 2"},
        AnswerRow{"a short standing", standing_of, "[]",
                  "invalid length 0, expected struct Standing with 2 elements at line 1 column 2"},
        AnswerRow{"standing as text", standing_of, R"("banned")",
                  R"(invalid type: string "banned", expected struct Standing at line 1 column 1)"},
        AnswerRow{"registered as a number", registered_of, "1",
                  "invalid type: integer `1`, expected struct Registered at line 1 column 1"},
        AnswerRow{"refusal without error", refusal_of, R"({"code": "WRONG_CODE", "left": 2})",
                  "missing field `error` at line 1 column 33"},
        AnswerRow{"left 4294967296", refusal_of, R"({"error": "e", "left": 4294967296})",
                  "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
        AnswerRow{"left -1", refusal_of, R"(["e", null, null, -1])",
                  "invalid value: integer `-1`, expected u32 at line 1 column 19"},
        AnswerRow{"a refusal of five", refusal_of, R"(["e", null, null, null, null])",
                  "invalid length 5, expected fewer elements in array at line 1 column 29"}));

// A one-element array is enough: only `banned` is required, and `until` stays absent.
TEST(Standing, ArrayOfTrueIsABanWithoutEnd) {
  EXPECT_EQ(read_standing("[true]"), (Standing{true, {}}));
  EXPECT_EQ(read_standing(R"({"banned": false})"), (Standing{false, {}}));
  EXPECT_EQ(read_standing(R"({"banned": true, "until": 1700000000})"), (Standing{true, 1700000000}));
}

// The single field defaults to false, so both an empty object and an empty array are accepted.
TEST(Registered, EmptyFormsGiveFalse) {
  EXPECT_EQ(read_registered("{}"), Registered{false});
  EXPECT_EQ(read_registered("[]"), Registered{false});
  EXPECT_EQ(read_registered(R"({"confirm_email": false})"), Registered{false});
  EXPECT_EQ(read_registered("[true]"), Registered{true});
}

// Array order is error, until, code, left, with null keeping a field absent.
TEST(Refusal, ArrayFormHoldsAllFour) {
  EXPECT_EQ(read_refusal(R"(["msg", null, "WRONG_CODE", 2])"), (Refusal{"msg", {}, "WRONG_CODE", 2}));
  EXPECT_EQ(read_refusal(R"({"error": "banned", "until": 5})"), (Refusal{"banned", 5, {}, {}}));
}

// Unlike the "token twice" row in the table, reading a parsed value lets the later duplicate win
// without an error.
TEST(SignInValue, LaterDuplicateCountsWithoutError) {
  auto value = proto::parse_json_value(R"({"token": "first", "expires_in": 60, "token": "second"})");
  ASSERT_TRUE(value);
  auto session = read_session(*value);
  ASSERT_TRUE(session) << message_of(session);
  EXPECT_EQ(session->token, "second");
}

// `is_true` holds only for the JSON boolean true, so the string "true" does not mark a challenge,
// and the same value then fails as a session because it has no token.
TEST(SignInValue, TwoFactorTrueIsAChallenge) {
  auto value = proto::parse_json_value(R"({"two_factor": true, "challenge": "c", "expires_in": 300})");
  ASSERT_TRUE(value);
  ASSERT_TRUE(value->find("two_factor")->is_true());
  EXPECT_EQ(read_challenge(*value), (Challenge{"c", 300}));

  auto text_flag = proto::parse_json_value(R"({"two_factor": "true", "challenge": "c", "expires_in": 300})");
  ASSERT_TRUE(text_flag);
  EXPECT_FALSE(text_flag->find("two_factor")->is_true());
  auto session = read_session(*text_flag);
  ASSERT_FALSE(session);
  // A parsed value has no text to point into.
  EXPECT_EQ(session.error(), (proto::ReadError{"missing field `token`", std::nullopt}));
}

// Nested characters follow the same rule: the second "name" replaces the first.
TEST(SignInValue, ACharacterIsReadInTheSameMode) {
  auto value = proto::parse_json_value(
      R"({"token": "t", "expires_in": 1, "characters": [{"realm": 1, "name": "a", "name": "b", "level": 2}]})");
  ASSERT_TRUE(value);
  auto session = read_session(*value);
  ASSERT_TRUE(session) << message_of(session);
  EXPECT_EQ(session->characters.at(0).name, "b");
  // Errors from a parsed value end at the message, with no " at line … column …" suffix.
  EXPECT_EQ(read_challenge(*proto::parse_json_value("[\"c\"]")).error().message,
            "invalid length 1, expected struct Challenge with 2 elements");
}

// Both the fmt formatter and operator<< must replace the token, device and challenge values with
// "***", so no shown text contains "secret". Avatar names are not secret and still appear quoted.
TEST(DebugForms, HideTheSecrets) {
  Session session{"secret-token", 60, {"Ana"}, 1, {{1, "Ana", 3, "", {}}}, true, "secret-device", 90};
  Challenge challenge{"secret-challenge", 300};
  std::ostringstream streamed;
  streamed << session << challenge;
  for (const std::string& shown : {fmt::format("{}", session), fmt::format("{}", challenge), streamed.str()}) {
    EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
    EXPECT_NE(shown.find("***"), std::string::npos) << shown;
  }
  EXPECT_NE(fmt::format("{}", session).find("\"Ana\""), std::string::npos);
}

}  // namespace
}  // namespace orvo::launcher
