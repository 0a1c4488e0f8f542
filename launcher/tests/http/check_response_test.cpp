// check_response on answers built in memory, and the body cap through a real
// exchange.
#include <gtest/gtest.h>
#include <cstddef>
#include <nlohmann/json.hpp>

#include "client_fixture.h"
#include "orvo/test/fake_login_service.h"
#include "orvo/test/test_pki.h"

namespace orvo::launcher {
namespace {

using testing::text_of;

struct ResponseRow {
  const char* name;
  std::uint16_t status;
  std::string body;
  std::string expected_text;  // describe_launcher_error of the result, or "body:" and the body
};

void PrintTo(const ResponseRow& row, std::ostream* os) { *os << row.name; }

class CheckResponse : public ::testing::TestWithParam<ResponseRow> {};

TEST_P(CheckResponse, Table) {
  const ResponseRow& row = GetParam();
  auto result = check_response(Answer::in_memory(row.status, row.body));
  const std::string got = result ? "body:" + *result : text_of(result.error());
  EXPECT_EQ(got, row.expected_text);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CheckResponse,
    ::testing::Values(ResponseRow{"OkBody", 200, "{\"x\":1}", "body:{\"x\":1}"},
                      ResponseRow{"OkEmpty", 200, "", "body:"}, ResponseRow{"NoContent", 204, "", "body:"},
                      ResponseRow{"OkNotJsonIsStillTheBody", 299, "\xFF", "body:\xFF"},
                      ResponseRow{"RefusalWithOnlyError", 401, R"({"error":"wrong password"})",
                                  "the login service answered 401: wrong password"},
                      ResponseRow{"PlainText", 500, "it broke", "the login service answered 500: it broke"},
                      ResponseRow{"Empty", 502, "", "the login service answered 502: Bad Gateway"},
                      ResponseRow{"BannedBeatsCode", 403, R"({"error":"you are banned","code":"WRONG_CODE","left":2})",
                                  "the account is banned"},
                      ResponseRow{"BannedOnlyAt403", 401, R"({"error":"you are banned","code":"WRONG_CODE","left":2})",
                                  "two-factor sign-in: WrongCode { left: 2 }: you are banned"},
                      ResponseRow{"WrongCodeWithoutLeft", 400, R"({"error":"no","code":"WRONG_CODE"})",
                                  "two-factor sign-in: WrongCode { left: 0 }: no"},
                      ResponseRow{"CodeIsCaseSensitive", 400, R"({"error":"no","code":"wrong_code"})",
                                  "the login service answered 400: no"},
                      ResponseRow{"BannedIsCaseSensitive", 403, R"({"error":"Banned for spam"})",
                                  "the login service answered 403: Banned for spam"},
                      ResponseRow{"Expired", 401, R"({"error":"late","code":"CHALLENGE_EXPIRED"})",
                                  "two-factor sign-in: Expired: late"},
                      ResponseRow{"TooMany", 429, R"({"error":"slow down","code":"TOO_MANY_CODES"})",
                                  "two-factor sign-in: TooMany: slow down"},
                      ResponseRow{"SetUp", 403, R"({"error":"set up","code":"TWO_FACTOR_SETUP"})",
                                  "two-factor sign-in: SetUpFirst: set up"},
                      ResponseRow{"Off", 503, R"({"error":"","code":"TWO_FACTOR_OFF"})", "two-factor sign-in: Off: "},
                      ResponseRow{"Unconfirmed", 403, R"({"error":"confirm first","code":"UNCONFIRMED"})",
                                  "the email is not confirmed: confirm first"},
                      ResponseRow{"ArrayFormRefusal", 401, R"(["msg", null, "WRONG_CODE", 2])",
                                  "two-factor sign-in: WrongCode { left: 2 }: msg"},
                      ResponseRow{"NotUtf8", 500, "bad \xFF byte",
                                  "the login service answered 500: bad \xEF\xBF\xBD byte"},
                      ResponseRow{"JsonButNotARefusal", 400, R"({"message":"x"})",
                                  "the login service answered 400: {\"message\":\"x\"}"}),
    [](const auto& row_info) { return std::string(row_info.param.name); });

TEST(CheckResponse, BannedKeepsUntil) {
  auto result = check_response(Answer::in_memory(403, R"({"error":"banned","until":1700000000})"));
  ASSERT_FALSE(result);
  const auto* banned = std::get_if<LauncherError::Banned>(&result.error());
  ASSERT_NE(banned, nullptr);
  EXPECT_EQ(banned->until, 1700000000);
  auto without = check_response(Answer::in_memory(403, R"({"error":"banned"})"));
  ASSERT_FALSE(without);
  ASSERT_TRUE(std::holds_alternative<LauncherError::Banned>(without.error()));
  EXPECT_FALSE(std::get<LauncherError::Banned>(without.error()).until);
}

// A refusal that is not the service's own record is shown to a player: no
// markup, no page of text, no control characters.
TEST(CheckResponse, ARefusalBodyBecomesAShortMessage) {
  const std::string nginx_page =
      "<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n<center><h1>404 Not Found</h1></center>\r\n"
      "<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
  std::string long_text;
  for (int i = 0; i < 250; ++i) long_text += "\u00e9";  // 250 characters, 500 bytes
  struct Case {
    const char* name;
    std::uint16_t status;
    HeaderList headers;
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {"HTML by its Content-Type",
       404,
       {{"Content-Type", "text/html; charset=utf-8"}},
       "Not there, sorry",
       "Not Found"},
      {"XHTML by its Content-Type", 503, {{"content-type", "application/XHTML+xml"}}, "x", "Service Unavailable"},
      {"HTML by its first character", 404, {}, nginx_page, "Not Found"},
      {"HTML after white space, an unlisted status", 599, {}, "\n  <!DOCTYPE html><p>x</p>", "an error page"},
      {"a long text",
       500,
       {{"Content-Type", "text/plain"}},
       long_text,
       long_text.substr(0, std::size_t{199} * 2) + "\u2026"},
      {"a text of exactly the limit",
       500,
       {},
       long_text.substr(0, std::size_t{200} * 2),
       long_text.substr(0, std::size_t{200} * 2)},
      {"a multi-line text", 502, {}, "  upstream went away\r\nretry later\n", "upstream went away"},
      {"control and bidirectional characters", 500, {}, "bad\x07 \x1b[31mred\u202e!", "bad [31mred!"},
      // Nothing after the colon would read as a cut-off text: the status says its own.
      {"an empty body", 502, {}, "", "Bad Gateway"},
      {"a 429 of a load limit, blank", 429, {{"Retry-After", "1"}}, " \r\n", "Too Many Requests"},
      {"an empty body, an unlisted status", 599, {}, "", "an answer without text"},
      {"the service's JSON record as today",
       409,
       {{"Content-Type", "text/html"}},
       R"({"error":"name taken"})",
       "name taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = check_response(Answer::in_memory(c.status, c.body, c.headers));
    ASSERT_FALSE(result);
    const auto* refused = std::get_if<LauncherError::Refused>(&result.error());
    ASSERT_NE(refused, nullptr) << text_of(result.error());
    EXPECT_EQ(refused->status, c.status);
    EXPECT_EQ(refused->message, c.message);
  }
}

TEST(CheckResponse, BodyAboveTheCapIsTooLargeEvenFor2xx) {
  auto fake = orvo::testing::FakeLoginService::start(&orvo::testing::shared_pki());
  ASSERT_TRUE(fake) << fake.error();
  const std::string big(static_cast<std::size_t>(answer_body_limit) + 1, 'x');
  (*fake)->on("POST", "/big", orvo::testing::FakeLoginService::reply(200, big));
  (*fake)->on("POST", "/fits", orvo::testing::FakeLoginService::reply(200, big.substr(1)));
  auto client = LoginClient::create(testing::test_config((*fake)->base()), orvo::testing::shared_pki().ca_pem());
  ASSERT_TRUE(client);
  auto body = client->post_json("big", {{"a", 1}});
  ASSERT_FALSE(body);
  EXPECT_EQ(text_of(body.error()), "the login service: the response body is larger than request limit: 67108864");
  auto fits = client->post_json("fits", {{"a", 1}});
  ASSERT_TRUE(fits) << text_of(fits.error());
  EXPECT_EQ(fits->size(), answer_body_limit);
}

}  // namespace
}  // namespace orvo::launcher
