// The account, session and realm operations against the fake login service
// over real TLS, with a client that trusts only the test CA.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "built_in_address.h"
#include "orvo/config/valid_config.h"
#include "orvo/launcher/account/account.h"
#include "orvo/launcher/account/operations.h"
#include "orvo/launcher/account/two_factor.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/test/fake_login_service.h"
#include "orvo/test/test_pki.h"

namespace orvo::launcher {
namespace {

using orvo::testing::FakeLoginService;

// Builds the TOML text the fixture parses. The login service is the fake's base address and the
// realm list sits at its "list/realms" path, so fetch_realm_list with this configuration asks for
// "/list/realms.json". Public roots are off, so only the CA PEM handed to LoginClient::create is
// trusted.
std::string config_text(const std::string& service) {
  return "[login]\nservice = \"" + service + "\"\nrealm_list = \"" + service +
         "list/realms\"\n[tls]\npublic_roots = false\n";
}

// Used in assertion messages so a failing case prints the launcher's own description of the error.
std::string text_of(const LauncherError& error) { return describe_launcher_error(error); }

// The refusal of an unreadable 2xx answer: Refused 200 and the message.
void expect_refused(const LauncherError& error, std::uint16_t status, const std::string& message_start) {
  // get_if yields null when the error holds any other alternative, and ASSERT_NE stops before the
  // dereference. The message is matched by prefix only, so passing just a fixed prefix accepts any
  // reader detail after it.
  const auto* refused = std::get_if<LauncherError::Refused>(&error);
  ASSERT_NE(refused, nullptr) << text_of(error);
  EXPECT_EQ(refused->status, status);
  EXPECT_TRUE(refused->message.starts_with(message_start)) << refused->message;
}

// Each test gets a freshly started fake, a configuration pointing at it and a LoginClient built
// from both. SetUp fills them in that order because the configuration needs the fake's address and
// the client needs the configuration.
class AccountOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake serves certificates from shared_pki, and the client below is told to trust that
    // same PKI's CA PEM.
    auto fake = FakeLoginService::start(&orvo::testing::shared_pki());
    ASSERT_TRUE(fake) << fake.error();
    fake_ = std::move(*fake);
    auto config = config::parse_config(config_text(fake_->base()));
    ASSERT_TRUE(config) << config::describe_config_error(config.error());
    // A failed ASSERT returns from SetUp and leaves config_ or client_ empty; gtest then skips the
    // test body, so the accessors are not reached on an empty optional.
    config_.emplace(std::move(*config));
    auto client = LoginClient::create(*config_, orvo::testing::shared_pki().ca_pem());
    ASSERT_TRUE(client) << text_of(client.error());
    client_.emplace(std::move(*client));
  }

  // The one request the operation made.
  FakeLoginService::Request only_request() const {
    // The fake keeps every request it has received. A count other than one is reported, and an
    // empty list yields a default Request so nothing is read past the end.
    auto requests = fake_->requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? FakeLoginService::Request{} : requests.front();
  }

  const LoginClient& client() const { return *client_; }
  FakeLoginService& fake() { return *fake_; }
  // The fake's address without its final "/".
  std::string origin() const {
    std::string base = fake_->base();
    base.pop_back();
    return base;
  }

  std::unique_ptr<FakeLoginService> fake_;
  // Besides building the client, the whole configuration is passed to the fetch_realm_list
  // overload that reads login.realm_list.
  std::optional<config::ValidConfig> config_;
  std::optional<LoginClient> client_;
};

// --- Requests -------------------------------------------------------------

struct RequestRow {
  std::string name;
  std::function<bool(const LoginClient&)> call;  // true when the operation succeeded
  // The exact path the fake must record for this operation.
  std::string path;
  // Compared byte for byte, so key order, escaping and untrimmed spaces are all part of what each
  // row checks.
  std::string body;
};

// A minimal session answer, served on both the sign-in and the code paths so those calls succeed.
const std::string ok_session = R"({"token":"t","expires_in":60})";

std::vector<RequestRow> request_rows() {
  // Generic lambda: each operation returns its own result type, and only whether it holds a value
  // matters here.
  auto ok = [](const auto& result) { return result.has_value(); };
  return {
      {"sign-in without a device token",
       [=](const LoginClient& c) { return ok(create_session(c, "a", "p", std::nullopt)); }, "/account/session",
       R"({"name":"a","password":"p","device":""})"},
      {"sign-in with a device token",
       [=](const LoginClient& c) { return ok(create_session(c, "a", "p", "dev-token")); }, "/account/session",
       R"({"name":"a","password":"p","device":"dev-token"})"},
      {"non-ASCII name as raw UTF-8, a control character escaped",
       [=](const LoginClient& c) { return ok(create_session(c, "Zo\xc3\xab", "p\x01w", std::nullopt)); },
       "/account/session", "{\"name\":\"Zo\xc3\xab\",\"password\":\"p\\u0001w\",\"device\":\"\"}"},
      {"texts go untrimmed and as typed", [=](const LoginClient& c) { return ok(create_session(c, " A ", " p ", "")); },
       "/account/session", R"({"name":" A ","password":" p ","device":""})"},
      {"code without a label", [=](const LoginClient& c) { return ok(send_two_factor_code(c, "c", "123456", {})); },
       "/account/session/code", R"({"challenge":"c","code":"123456","trust":false,"label":""})"},
      {"code with the device label",
       [=](const LoginClient& c) { return ok(send_two_factor_code(c, "c", "123456", device_label())); },
       "/account/session/code",
       R"({"challenge":"c","code":"123456","trust":true,"label":")" + device_label() + R"("})"},
      {"code with an empty label still trusts",
       [=](const LoginClient& c) { return ok(send_two_factor_code(c, "c", " 12-34 ", "")); }, "/account/session/code",
       R"({"challenge":"c","code":" 12-34 ","trust":true,"label":""})"},
      {"register", [=](const LoginClient& c) { return ok(register_account(c, "a", "p", "a@example.org")); },
       "/account/register", R"({"name":"a","password":"p","email":"a@example.org"})"},
      {"reset request", [=](const LoginClient& c) { return ok(request_password_reset(c, "a@example.org")); },
       "/account/reset", R"({"email":"a@example.org"})"},
      {"reset confirmation",
       [=](const LoginClient& c) { return ok(confirm_password_reset(c, "a@example.org", "C0DE", "new")); },
       "/account/reset/confirm", R"({"email":"a@example.org","code":"C0DE","password":"new"})"},
      {"standing", [=](const LoginClient& c) { return ok(fetch_standing(c, "tok")); }, "/account/standing",
       R"({"token":"tok"})"},
  };
}

// Each route answers with something its operation accepts (204 for the resets, an empty object for
// register), so every row succeeds and only the request is under test.
TEST_F(AccountOperations, EachOperationSendsItsPathAndBodyBytes) {
  fake().on("POST", "/account/session", FakeLoginService::reply(200, ok_session));
  fake().on("POST", "/account/session/code", FakeLoginService::reply(200, ok_session));
  fake().on("POST", "/account/register", FakeLoginService::reply(200, "{}"));
  fake().on("POST", "/account/reset", FakeLoginService::reply(204));
  fake().on("POST", "/account/reset/confirm", FakeLoginService::reply(204));
  fake().on("POST", "/account/standing", FakeLoginService::reply(200, R"({"banned":false})"));
  // The fake accumulates requests across rows. seen counts those made by earlier rows, so the size
  // check proves each operation sent exactly one request and back() is that request.
  std::size_t seen = 0;
  for (const RequestRow& row : request_rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(row.call(client()));
    const auto requests = fake().requests();
    ASSERT_EQ(requests.size(), seen + 1);
    const auto& request = requests.back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, row.path);
    EXPECT_EQ(request.body, row.body);
    ++seen;
  }
}

// --- Sign-in answers ------------------------------------------------------

struct SignInRow {
  std::string name;
  // The status and body the fake serves for this row.
  int status;
  std::string body;
  // Exactly one of these: the outcome, or the start of the refusal message.
  std::optional<SignInOutcome> outcome;
  std::string refusal;
};

// Only token and expires_in are set. Every other Session field stays as default-constructed, so
// the equality in the test also requires the reader to leave them so.
Session session_of(std::string token, std::uint64_t expires_in) {
  Session s;
  s.token = std::move(token);
  s.expires_in = expires_in;
  return s;
}

// The prefix that every unreadable sign-in or code answer's message starts with.
constexpr std::string_view not_a_session = "an answer that is not a session: ";

// refusal("missing field `token`") yields the prefix followed by that reader text. refusal("") is
// the bare prefix, which under expect_refused's prefix match accepts any reader detail.
std::string refusal(std::string_view reader_message) {
  return std::string(not_a_session) + std::string(reader_message);
}

// A challenge needs two_factor to be the JSON boolean true. The text "true" or the number 1 makes
// the answer read as a session, which then lacks its token. An array is read positionally as a
// session, so [true,"ch",1] is refused. With a repeated key the later one wins: two_factor false
// then true yields a challenge.
std::vector<SignInRow> sign_in_rows() {
  return {
      {"two_factor true with a challenge", 200, R"({"two_factor":true,"challenge":"ch","expires_in":300})",
       SignInOutcome(Challenge{"ch", 300}), ""},
      {"two_factor true without challenge", 200, R"({"two_factor":true,"expires_in":300})", std::nullopt,
       refusal("missing field `challenge`")},
      {"two_factor false with a session", 200, R"({"two_factor":false,"token":"tok","expires_in":5})",
       SignInOutcome(session_of("tok", 5)), ""},
      {"two_factor as the text true", 200, R"({"two_factor":"true","challenge":"ch","expires_in":1})", std::nullopt,
       refusal("missing field `token`")},
      {"two_factor as the number 1", 200, R"({"two_factor":1,"challenge":"ch","expires_in":1})", std::nullopt,
       refusal("missing field `token`")},
      {"an array is a session", 200, R"(["tok",7])", SignInOutcome(session_of("tok", 7)), ""},
      {"an array holding true is no challenge", 200, R"([true,"ch",1])", std::nullopt, refusal("")},
      {"token twice: the later counts", 200, R"({"token":"first","expires_in":1,"token":"second"})",
       SignInOutcome(session_of("second", 1)), ""},
      {"two_factor twice: the later counts", 200,
       R"({"two_factor":false,"challenge":"ch","expires_in":9,"two_factor":true})", SignInOutcome(Challenge{"ch", 9}),
       ""},
      {"not JSON", 200, "<html>", std::nullopt, refusal("")},
      {"201 with an unreadable body", 201, "{", std::nullopt, refusal("")},
  };
}

TEST_F(AccountOperations, SignInAnswersBecomeSessionsChallengesOrRefusals) {
  for (const SignInRow& row : sign_in_rows()) {
    SCOPED_TRACE(row.name);
    // on() replaces the route each row, so every call sees only its own row's answer.
    fake().on("POST", "/account/session", FakeLoginService::reply(row.status, row.body));
    auto outcome = create_session(client(), "a", "p", std::nullopt);
    if (row.outcome) {
      ASSERT_TRUE(outcome) << text_of(outcome.error());
      // Checking the variant index first reports a session-versus-challenge mix-up separately from
      // a field mismatch.
      EXPECT_EQ(outcome->index(), row.outcome->index());
      EXPECT_TRUE(*outcome == *row.outcome);
    } else {
      ASSERT_FALSE(outcome);
      // The expected status is 200 even for the 201 row: an unreadable 2xx answer is reported as
      // Refused 200, whatever success code came with it.
      expect_refused(outcome.error(), 200, row.refusal);
    }
  }
}

TEST_F(AccountOperations, RefusalsOfTheServicePassThroughTyped) {
  // A 403 carrying until becomes a Banned error with until copied over, not a generic Refused.
  fake().on("POST", "/account/session", FakeLoginService::reply(403, R"({"error":"account banned","until":99})"));
  auto banned = create_session(client(), "a", "p", std::nullopt);
  ASSERT_FALSE(banned);
  const auto* ban = std::get_if<LauncherError::Banned>(&banned.error());
  ASSERT_NE(ban, nullptr) << text_of(banned.error());
  EXPECT_EQ(ban->until, 99);

  // A 401 whose code is WRONG_CODE maps to the TwoFactor error alternative.
  fake().on("POST", "/account/session/code",
            FakeLoginService::reply(401, R"({"error":"wrong code","code":"WRONG_CODE","left":2})"));
  auto wrong = send_two_factor_code(client(), "c", "000000", std::nullopt);
  ASSERT_FALSE(wrong);
  EXPECT_NE(std::get_if<LauncherError::TwoFactor>(&wrong.error()), nullptr) << text_of(wrong.error());
}

TEST_F(AccountOperations, CodeStepReadsItsSessionStrictly) {
  // An answer that adds second_factor true must have it copied into the session.
  fake().on("POST", "/account/session/code",
            FakeLoginService::reply(200, R"({"token":"t","expires_in":1,"second_factor":true})"));
  auto session = send_two_factor_code(client(), "c", "123456", std::nullopt);
  ASSERT_TRUE(session) << text_of(session.error());
  EXPECT_EQ(session->token, "t");
  EXPECT_TRUE(session->second_factor);

  // A challenge is no answer to a code; a second token is an error here.
  struct Row {
    std::string body, reader_message;
  };
  // Unlike sign-in, the code step refuses a challenge body because it needs a token. It also
  // refuses a repeated token instead of taking the later one. An empty body is refused with just
  // the prefix.
  for (const Row& row : {Row{R"({"two_factor":true,"challenge":"ch","expires_in":1})", "missing field `token`"},
                         Row{R"({"token":"a","expires_in":1,"token":"b"})", "duplicate field `token`"}, Row{"", ""}}) {
    SCOPED_TRACE(row.body);
    fake().on("POST", "/account/session/code", FakeLoginService::reply(200, row.body));
    auto refused = send_two_factor_code(client(), "c", "123456", std::nullopt);
    ASSERT_FALSE(refused);
    expect_refused(refused.error(), 200, refusal(row.reader_message));
  }
}

// --- Registration, reset, standing ------------------------------------------

TEST_F(AccountOperations, RegistrationGivesTheMailPromiseOrFalse) {
  struct Row {
    int status;
    std::string body;
    bool confirm;
  };
  // Any 2xx counts as registered. The result is true only when the body confirms, either as
  // confirm_email true or positionally as [true]. An empty body, a non-JSON body or confirm_email
  // false gives false rather than an error.
  for (const Row& row : {Row{200, "", false}, Row{200, "not json", false}, Row{201, R"({"confirm_email":true})", true},
                         Row{200, "[true]", true}, Row{200, R"({"confirm_email":false})", false}}) {
    SCOPED_TRACE(row.body);
    fake().on("POST", "/account/register", FakeLoginService::reply(row.status, row.body));
    auto registered = register_account(client(), "a", "p", "a@example.org");
    ASSERT_TRUE(registered) << text_of(registered.error());
    EXPECT_EQ(*registered, row.confirm);
  }
  // A 409 is a refusal whose message is the body's error text unchanged.
  fake().on("POST", "/account/register", FakeLoginService::reply(409, R"({"error":"name taken"})"));
  auto taken = register_account(client(), "a", "p", "a@example.org");
  ASSERT_FALSE(taken);
  const auto* refused = std::get_if<LauncherError::Refused>(&taken.error());
  ASSERT_NE(refused, nullptr) << text_of(taken.error());
  EXPECT_EQ(refused->status, 409);
  EXPECT_EQ(refused->message, "name taken");
}

TEST_F(AccountOperations, ResetsSucceedOnAny2xxWhateverTheBody) {
  fake().on("POST", "/account/reset", FakeLoginService::reply(204));
  EXPECT_TRUE(request_password_reset(client(), "a@example.org"));
  // This body is neither valid text nor JSON, yet a 200 still counts as success, so the reset
  // result does not depend on reading the body.
  fake().on("POST", "/account/reset/confirm", FakeLoginService::reply(200, "\xff not json"));
  EXPECT_TRUE(confirm_password_reset(client(), "a@example.org", "c", "p"));
  // A 4xx, by contrast, gives Refused with that status and the body's error text.
  fake().on("POST", "/account/reset/confirm", FakeLoginService::reply(400, R"({"error":"bad code"})"));
  auto bad = confirm_password_reset(client(), "a@example.org", "c", "p");
  ASSERT_FALSE(bad);
  expect_refused(bad.error(), 400, "bad code");
}

TEST_F(AccountOperations, StandingIsReadOrRefusedWithItsMessage) {
  // banned and until are read into Standing exactly as sent.
  fake().on("POST", "/account/standing", FakeLoginService::reply(200, R"({"banned":true,"until":1700000000})"));
  auto standing = fetch_standing(client(), "tok");
  ASSERT_TRUE(standing) << text_of(standing.error());
  EXPECT_EQ(*standing, (Standing{true, 1700000000}));

  // A 202 whose body is not JSON is refused as status 200. The message is the standing prefix
  // followed by a non-empty reader message, which the size comparison checks.
  fake().on("POST", "/account/standing", FakeLoginService::reply(202, "banned"));
  auto refused = fetch_standing(client(), "tok");
  ASSERT_FALSE(refused);
  expect_refused(refused.error(), 200, "an answer that is not a standing: ");
  EXPECT_GT(std::get<LauncherError::Refused>(refused.error()).message.size(),
            std::string_view("an answer that is not a standing: ").size());
}

// --- Realm list -------------------------------------------------------------

TEST(RealmListUrl, CutsBeforeTheLastSlashOrTakesAHostWhole) {
  struct Row {
    std::string_view address, url;
  };
  for (const Row& row :
       {Row{"https://h/realms", "https://h/realms.json"}, Row{"https://h/list/", "https://h/list/realms.json"},
        Row{"http://h:8080/a/b.json", "http://h:8080/a/realms.json"}, Row{"https://h/", "https://h/realms.json"},
        Row{"https://h", "https://h/realms.json"}, Row{"https://h:8443", "https://h:8443/realms.json"},
        Row{"h", "h/realms.json"}, Row{"", "/realms.json"}}) {
    EXPECT_EQ(realm_list_url(row.address), row.url) << row.address;
  }
}

TEST_F(AccountOperations, RealmListIsAskedBesideItsAddress) {
  const std::string list = R"([[1,"One","online",0]])";
  // The same one-entry list is served at every path a row can resolve to, so the rows differ only
  // in the path asked.
  for (const std::string_view path : {"/realms.json", "/list/realms.json", "/a/realms.json"})
    fake().on("GET", std::string(path), FakeLoginService::reply(200, list));
  struct Row {
    std::string address, path;
  };
  // realm_list_url's rule is applied here against the live fake. origin()+"/realms" is asked at
  // "/realms.json", a trailing slash keeps "/list/", and a bare origin gets "/realms.json".
  for (const Row& row : {Row{origin() + "/realms", "/realms.json"}, Row{origin() + "/list/", "/list/realms.json"},
                         Row{origin() + "/a/b.json", "/a/realms.json"}, Row{origin(), "/realms.json"}}) {
    SCOPED_TRACE(row.address);
    auto realms = fetch_realm_list(client(), row.address);
    ASSERT_TRUE(realms) << text_of(realms.error());
    EXPECT_EQ(realms->size(), 1u);
    const auto requests = fake().requests();
    // A realm list request is a GET with no body.
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().path, row.path);
    EXPECT_EQ(requests.back().body, "");
  }
  // The configuration's login.realm_list is .../list/realms.
  ASSERT_TRUE(fetch_realm_list(client(), *config_));
  EXPECT_EQ(fake().requests().back().path, "/list/realms.json");
}

TEST_F(AccountOperations, RealmListAnswersAreWholeListsOrRefusals) {
  const std::string address = origin() + "/realms";
  // White space around an empty array is accepted and gives an empty list, not an error.
  fake().on("GET", "/realms.json", FakeLoginService::reply(200, " [ ] "));
  auto empty = fetch_realm_list(client(), address);
  ASSERT_TRUE(empty) << text_of(empty.error());
  EXPECT_TRUE(empty->empty());

  // One list may mix objects and positional arrays, and ping may be null. The second object stops
  // after ping, while the array entry goes on to region and region_name.
  fake().on("GET", "/realms.json", FakeLoginService::reply(200, R"([
    {"id": 1, "name": "Veskaran", "status": "online", "population": 120, "ping": "127.0.0.1:7001",
     "region": "eu", "region_name": "Europe"},
    {"id": 2, "name": "Orun", "status": "full", "population": 5000, "ping": null},
    [3, "Tessel", "maintenance", 0, null, "us", "Americas"]
  ])"));
  auto three = fetch_realm_list(client(), address);
  ASSERT_TRUE(three) << text_of(three.error());
  ASSERT_EQ(three->size(), 3u);
  // Full comparison of the first entry, with the positional fields in the same order the array
  // form uses.
  EXPECT_EQ((*three)[0],
            (proto::Listing{1, "Veskaran", proto::ListingStatus::Online, 120, "127.0.0.1:7001", "eu", "Europe"}));
  EXPECT_EQ((*three)[1].name, "Orun");
  EXPECT_EQ((*three)[1].status, proto::ListingStatus::Full);
  EXPECT_EQ((*three)[2].region_name, "Americas");

  // A single object instead of an array is refused, and so is a list where one entry has an
  // unknown status. The whole answer is refused in each case; no partial list comes back.
  for (const std::string& body :
       {std::string(R"({"id":1,"name":"One","status":"online","population":0})"),
        std::string(R"([[1,"One","online",0],[2,"Two","burning",0],[3,"Three","online",0]])")}) {
    SCOPED_TRACE(body);
    fake().on("GET", "/realms.json", FakeLoginService::reply(200, body));
    auto refused = fetch_realm_list(client(), address);
    ASSERT_FALSE(refused);
    expect_refused(refused.error(), 200, "an answer that is not a realm list: ");
  }

  // A 5xx gives Refused with that status and the body's error text.
  fake().on("GET", "/realms.json", FakeLoginService::reply(500, R"({"error":"down"})"));
  auto down = fetch_realm_list(client(), address);
  ASSERT_FALSE(down);
  expect_refused(down.error(), 500, "down");
}

// --- Realm configuration ------------------------------------------------------

TEST_F(AccountOperations, ConfigIsAskedAsLauncherTomlBesideTheAddress) {
  const std::string toml = "[login]\nregistration = false\n";
  // Two routes serve the same TOML so the rows below differ only in the address.
  fake().on("GET", "/launcher.toml", FakeLoginService::reply(200, toml));
  fake().on("GET", "/base/launcher.toml", FakeLoginService::reply(200, toml));
  struct Row {
    std::string address, path;
  };
  // Unlike realm_list_url, nothing is cut here: launcher.toml is appended as if the address were a
  // directory. origin()+"/base" is asked at "/base/launcher.toml", and both the base with its
  // slash and the bare origin are asked at "/launcher.toml".
  for (const Row& row : {Row{fake().base(), "/launcher.toml"}, Row{origin(), "/launcher.toml"},
                         Row{origin() + "/base", "/base/launcher.toml"}}) {
    SCOPED_TRACE(row.address);
    // This fetch takes an address and a CA PEM instead of the fixture's client, and it trusts the
    // PEM passed in.
    auto text = fetch_realm_config_with_text(row.address, orvo::testing::shared_pki().ca_pem());
    ASSERT_TRUE(text) << text_of(text.error());
    EXPECT_EQ(text->text, toml);
    EXPECT_EQ(fake().requests().back().method, "GET");
    EXPECT_EQ(fake().requests().back().path, row.path);
  }
}

TEST_F(AccountOperations, ConfigTextComesBackByteForByte) {
  // The text mixes leading non-ASCII bytes, comments, CRLF line ends and a blank line. It must
  // come back identical, while the parsed config still reads registration false and one realm.
  const std::string toml =
      "\xef\xbb\xbf# the realm\r\n[login]\r\nregistration = false # closed\r\n\r\n[[realm]]\r\nid = 2\r\n"
      "name = \"Tessel \xc3\xab\"\r\n";
  fake().on("GET", "/launcher.toml", FakeLoginService::reply(200, toml));
  auto text = fetch_realm_config_with_text(fake().base(), orvo::testing::shared_pki().ca_pem());
  ASSERT_TRUE(text) << text_of(text.error());
  EXPECT_EQ(text->text, toml);
  EXPECT_FALSE(text->config.file().login.registration);

  // fetch_realm_config returns only the parsed configuration of the same answer.
  auto config = fetch_realm_config(fake().base(), orvo::testing::shared_pki().ca_pem());
  ASSERT_TRUE(config) << text_of(config.error());
  EXPECT_FALSE(config->file().login.registration);
  ASSERT_EQ(config->realms().size(), 1u);
  EXPECT_EQ(config->realms()[0].name, "Tessel \xc3\xab");
}

TEST_F(AccountOperations, ConfigThatIsNotTextOrNotAConfigIsRefused) {
  // A value that is not valid UTF-8 makes the whole file refused as not text, with status 200 and
  // a fixed message rather than a Config error.
  fake().on("GET", "/launcher.toml", FakeLoginService::reply(200, "[login]\nname = \"\xff\"\n"));
  auto binary = fetch_realm_config_with_text(fake().base(), orvo::testing::shared_pki().ca_pem());
  ASSERT_FALSE(binary);
  const auto* refused = std::get_if<LauncherError::Refused>(&binary.error());
  ASSERT_NE(refused, nullptr) << text_of(binary.error());
  EXPECT_EQ(refused->status, 200);
  EXPECT_EQ(refused->message, "a realm config that is not text");

  const std::string unknown = "[login]\nregistration = true\nsurprise = 1\n";
  fake().on("GET", "/launcher.toml", FakeLoginService::reply(200, unknown));
  // The same text is parsed locally to get the exact error the fetches must report; surprise is an
  // unknown key, so parsing fails.
  const auto expected = config::parse_config(unknown);
  ASSERT_FALSE(expected);
  // Both fetch variants must turn the parse failure into a Config error whose description matches
  // the local parser's exactly.
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "fetch_realm_config" : "fetch_realm_config_with_text");
    const LauncherError error =
        whole ? fetch_realm_config(fake().base(), orvo::testing::shared_pki().ca_pem()).error()
              : fetch_realm_config_with_text(fake().base(), orvo::testing::shared_pki().ca_pem()).error();
    const auto* config_error = std::get_if<LauncherError::Config>(&error);
    ASSERT_NE(config_error, nullptr) << text_of(error);
    EXPECT_EQ(text_of(error), config::describe_config_error(expected.error()));
  }

  // A 404 with an error body becomes a Refused carrying 404 and that text.
  fake().on("GET", "/launcher.toml", FakeLoginService::reply(404, R"({"error":"no such file"})"));
  auto missing = fetch_realm_config_with_text(fake().base(), orvo::testing::shared_pki().ca_pem());
  ASSERT_FALSE(missing);
  expect_refused(missing.error(), 404, "no such file");
}

TEST_F(AccountOperations, ConfigFetchTrustsOnlyTheGivenCertificates) {
  fake().on("GET", "/launcher.toml", FakeLoginService::reply(200, "[login]\n"));
  // A PEM holding only a key gives NoTrust, and the empty request list shows the failure comes
  // before any request reaches the fake.
  auto no_trust = fetch_realm_config_with_text(fake().base(), orvo::testing::shared_pki().key_only_pem());
  ASSERT_FALSE(no_trust);
  EXPECT_NE(std::get_if<LauncherError::NoTrust>(&no_trust.error()), nullptr) << text_of(no_trust.error());
  EXPECT_TRUE(fake().requests().empty());

  // A CA that did not sign the fake's certificate ends in an Http error instead of NoTrust.
  auto stranger = fetch_realm_config_with_text(fake().base(), orvo::testing::shared_pki().other_ca_pem());
  ASSERT_FALSE(stranger);
  EXPECT_NE(std::get_if<LauncherError::Http>(&stranger.error()), nullptr) << text_of(stranger.error());
}

TEST(DefaultLoginService, IsAnHttpsAddressEndingWithASlash) {
  // The built-in address must be https, end with a slash and contain no ASCII white space.
  const std::string address = default_login_service_address();
  EXPECT_TRUE(address.starts_with("https://")) << address;
  EXPECT_TRUE(address.ends_with("/")) << address;
  EXPECT_EQ(address.find_first_of(" \t\r\n"), std::string::npos) << address;
}

TEST(DefaultLoginService, TheSettingLosesUnicodeWhiteSpaceAtBothEnds) {
  using detail::trim_white_space;
  // trim_white_space removes Unicode White_Space only at the two ends. Inner spaces stay, a string
  // made only of white space becomes empty, and the empty string stays empty.
  EXPECT_EQ(trim_white_space("https://h/"), "https://h/");
  EXPECT_EQ(trim_white_space(" \t\xc2\xa0https://h/ x/\xe3\x80\x80\n\xe2\x80\xa8"), "https://h/ x/");
  EXPECT_EQ(trim_white_space("\xe2\x80\x8bhttps://h/"), "\xe2\x80\x8bhttps://h/");  // U+200B is no White_Space
  // Invalid UTF-8 at either end stops trimming there, so even the ASCII spaces just inside those
  // bytes are kept.
  EXPECT_EQ(trim_white_space("\xff https://h/ \xe3"), "\xff https://h/ \xe3");
  EXPECT_EQ(trim_white_space(" \xc2\xa0 "), "");
  EXPECT_EQ(trim_white_space(""), "");
}

// Each failure names the server that was asked, in the error's text.
TEST(Operations, EveryFailureNamesTheServiceThatWasAsked) {
  // The test builds its own fake and a configuration that also has a patch url, which the
  // fixture's configuration does not.
  auto fake = FakeLoginService::start(&orvo::testing::shared_pki());
  ASSERT_TRUE(fake) << fake.error();
  // These replies are marked HTML. The checks below show their bodies are replaced by the status's
  // standard reason phrase in the error text.
  const FakeLoginService::Headers html{{"Content-Type", "text/html"}};
  (*fake)->on("POST", "/account/session", FakeLoginService::reply(500, "down for the night"));
  (*fake)->on("GET", "/list/realms.json", FakeLoginService::reply(404, "<html>gone</html>", html));
  (*fake)->on("GET", "/patch/versions.json", FakeLoginService::reply(503, "<html>busy</html>", html));
  const std::string base = (*fake)->base();
  auto config = config::parse_config("[login]\nservice = \"" + base + "\"\nrealm_list = \"" + base +
                                     "list/realms\"\n[patch]\nurl = \"" + base + "patch/\"\n");
  ASSERT_TRUE(config) << config::describe_config_error(config.error());
  auto client = LoginClient::create(*config, orvo::testing::shared_pki().ca_pem());
  ASSERT_TRUE(client);

  auto session = create_session(*client, "ann", "pw", std::nullopt);
  ASSERT_FALSE(session);
  // The 500 reply has no HTML header, and its body appears verbatim after the service name and
  // status.
  EXPECT_EQ(describe_launcher_error(session.error()), "the login service answered 500: down for the night");
  auto realms = fetch_realm_list(*client, *config);
  ASSERT_FALSE(realms);
  // The realm list is named "the realm manager", and its HTML body gives way to "Not Found".
  EXPECT_EQ(describe_launcher_error(realms.error()), "the realm manager answered 404: Not Found");
  // download resolves versions.json under the configured patch url, matching the registered
  // /patch/versions.json route.
  auto versions = client->download("versions.json", 0);
  ASSERT_FALSE(versions);
  EXPECT_EQ(describe_launcher_error(versions.error()), "the patch server answered 503: Service Unavailable");

  (*fake)->stop();  // nobody answers any more
  // With the fake stopped there is no HTTP status, so each message is the service's name, a colon
  // and the transport failure, checked by prefix for all three services.
  auto gone = client->download("versions.json", 0);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(describe_launcher_error(gone.error()).starts_with("the patch server: "))
      << describe_launcher_error(gone.error());
  auto list_gone = fetch_realm_list(*client, *config);
  ASSERT_FALSE(list_gone);
  EXPECT_TRUE(describe_launcher_error(list_gone.error()).starts_with("the realm manager: "))
      << describe_launcher_error(list_gone.error());
  auto login_gone = create_session(*client, "ann", "pw", std::nullopt);
  ASSERT_FALSE(login_gone);
  EXPECT_TRUE(describe_launcher_error(login_gone.error()).starts_with("the login service: "))
      << describe_launcher_error(login_gone.error());
}

}  // namespace
}  // namespace orvo::launcher
