// LoginClient against the fake login service with the test PKI: trust,
// posting JSON, redirects and the user-facing texts of real failures.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "client_fixture.h"
#include "orvo/test/fake_login_service.h"
#include "orvo/test/silent_listener.h"
#include "orvo/test/test_pki.h"

namespace orvo::launcher {
namespace {

using orvo::testing::FakeLoginService;
using orvo::testing::shared_pki;
using testing::short_options;
using testing::test_config;
using testing::text_of;

std::unique_ptr<FakeLoginService> start_fake() {
  auto fake = FakeLoginService::start(&shared_pki());
  if (!fake) {
    ADD_FAILURE() << fake.error();
    return nullptr;
  }
  return std::move(*fake);
}

// ---- Trust ---------------------------------------------------------------

enum class Pem { None, Ca, KeyOnly, GarbageThenCa, OtherCa, Empty };

std::optional<std::string_view> pem_text(Pem which) {
  const auto& pki = shared_pki();
  switch (which) {
    case Pem::None: return std::nullopt;
    case Pem::Ca: return pki.ca_pem();
    case Pem::KeyOnly: return pki.key_only_pem();
    case Pem::GarbageThenCa: return pki.garbage_then_ca_pem();
    case Pem::OtherCa: return pki.other_ca_pem();
    case Pem::Empty: return std::string_view();
  }
  return std::nullopt;
}

enum class Outcome { Ok, NoTrust, NotTrusted };

struct TrustCase {
  const char* name;
  bool public_roots;
  Pem pem;
  Outcome outcome;
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

class Trust : public ::testing::TestWithParam<TrustCase> {};

TEST_P(Trust, CreateThenGet) {
  const TrustCase& c = GetParam();
  auto fake = start_fake();
  ASSERT_TRUE(fake);
  fake->on("GET", "/ping", FakeLoginService::reply(200, "pong"));
  // No row waits for a time-out, so a roomy one costs nothing; the short one ran out
  // while a busy machine loaded the system store under the sanitizers.
  ClientOptions options = short_options();
  options.api_whole = std::chrono::seconds(20);
  auto client = LoginClient::create(test_config(fake->base(), c.public_roots), pem_text(c.pem), options);
  if (c.outcome == Outcome::NoTrust) {
    ASSERT_FALSE(client);
    EXPECT_TRUE(std::holds_alternative<LauncherError::NoTrust>(client.error()));
    EXPECT_TRUE(fake->requests().empty());
    return;
  }
  ASSERT_TRUE(client) << text_of(client.error());
  auto body = client->get_api(fake->base() + "ping");
  if (c.outcome == Outcome::Ok) {
    ASSERT_TRUE(body) << text_of(body.error());
    EXPECT_EQ(*body, "pong");
    return;
  }
  ASSERT_FALSE(body);
  EXPECT_EQ(friendly_message(body.error()),
            "The realm's server could not be verified, so the launcher did not talk to it. Something on your "
            "network may be in the way, or this launcher is out of date.");
  EXPECT_EQ(failure_phrase(body.error()), "its certificate is not trusted");
  EXPECT_TRUE(fake->requests().empty());
}

INSTANTIATE_TEST_SUITE_P(RootStore, Trust,
                         ::testing::Values(TrustCase{"RealmCa", false, Pem::Ca, Outcome::Ok},
                                           TrustCase{"KeyOnly", false, Pem::KeyOnly, Outcome::NoTrust},
                                           TrustCase{"EmptyPem", false, Pem::Empty, Outcome::NoTrust},
                                           TrustCase{"PublicRootsIgnoreKeyOnly", true, Pem::KeyOnly,
                                                     Outcome::NotTrusted},
                                           TrustCase{"PublicRootsIgnoreCa", true, Pem::Ca, Outcome::NotTrusted},
                                           TrustCase{"NoPemIsSystemStore", false, Pem::None, Outcome::NotTrusted},
                                           TrustCase{"GarbageThenCa", false, Pem::GarbageThenCa, Outcome::Ok},
                                           TrustCase{"OtherCa", false, Pem::OtherCa, Outcome::NotTrusted}),
                         [](const auto& row_info) { return std::string(row_info.param.name); });

TEST(RootStore, SystemStoreDoesNotJoinTheRealmCa) {
  // A store of one unrelated CA must not trust a server that the system
  // store would (nothing here is signed by a public CA, so this checks the
  // exclusive store by its refusal of our own CA's server).
  auto store = realm_root_store(shared_pki().other_ca_pem());
  ASSERT_TRUE(store);
  auto fake = start_fake();
  ASSERT_TRUE(fake);
  AgentOptions options;
  options.whole = std::chrono::milliseconds(800);
  options.buffer_limit = 1024;
  Agent agent(*store, options);
  auto answer = agent.get(fake->base());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpFailureKind::TlsProtocol);
  EXPECT_NE(answer.error().detail.find("certificate"), std::string::npos) << answer.error().detail;
}

// A server certificate of the trusted CA whose dates this computer's clock
// is outside of (it starts tomorrow, or it ended yesterday) is refused, and
// the failure says it was the dates, so the sentence can point at the clock.
TEST(RootStore, ACertificateOutOfItsDatesIsRefusedForThem) {
  using std::chrono::hours;
  const struct {
    const char* name;
    orvo::testing::TestPki::Options dates;
    CertificateDates refused;
    std::string_view sentence_start;
  } rows[] = {
      {"starts tomorrow",
       {.start = hours(24), .validity = hours(24)},
       CertificateDates::NotYetValid,
       "The realm's server could not be verified: its certificate is not valid yet by this computer's date and time ("},
      {"ended yesterday",
       {.start = -hours(48), .validity = hours(24)},
       CertificateDates::Expired,
       "The realm's server could not be verified: its certificate has expired by this computer's date and time ("},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto pki = orvo::testing::TestPki::make(row.dates);
    ASSERT_TRUE(pki) << pki.error();
    auto fake = FakeLoginService::start(&*pki);
    ASSERT_TRUE(fake) << fake.error();
    (*fake)->on("GET", "/ping", FakeLoginService::reply(200, "pong"));
    ClientOptions options = short_options();
    options.api_whole = std::chrono::seconds(20);
    auto client = LoginClient::create(test_config((*fake)->base()), pki->ca_pem(), options);
    ASSERT_TRUE(client) << text_of(client.error());
    auto body = client->get_api((*fake)->base() + "ping");
    ASSERT_FALSE(body);
    const auto* http = std::get_if<LauncherError::Http>(&body.error());
    ASSERT_NE(http, nullptr) << text_of(body.error());
    EXPECT_EQ(http->failure.kind, HttpFailureKind::TlsProtocol);
    EXPECT_EQ(http->failure.certificate_dates, row.refused) << http->failure.detail;
    const std::string sentence = friendly_message(body.error());
    EXPECT_TRUE(sentence.starts_with(row.sentence_start)) << sentence;
    EXPECT_NE(sentence.find("Check this computer's clock"), std::string::npos) << sentence;
    EXPECT_TRUE((*fake)->requests().empty());
  }
}

TEST(RootStore, EnvironmentCannotWidenARealmStore) {
  // OpenSSL's default locations honour SSL_CERT_FILE; a realm store must not
  // fall back to them, or a file named there would join the realm's roots.
  const std::string path = ::testing::TempDir() + "orvo-env-ca.pem";
  { std::ofstream(path) << shared_pki().ca_pem(); }
  ::setenv("SSL_CERT_FILE", path.c_str(), 1);
  auto fake = start_fake();
  ASSERT_TRUE(fake);
  auto client = LoginClient::create(test_config(fake->base()), shared_pki().other_ca_pem(), short_options());
  ASSERT_TRUE(client);
  auto body = client->get_api(fake->base());
  ::unsetenv("SSL_CERT_FILE");
  ASSERT_FALSE(body);
  EXPECT_EQ(failure_phrase(body.error()), "its certificate is not trusted");
}

TEST(PercentEncodePath, OnlyUnreservedAndSlashStay) {
  struct Row {
    std::string_view in, out;
  };
  for (const Row& row : {Row{"files/a-b_c.d~/E9", "files/a-b_c.d~/E9"}, Row{"a b", "a%20b"}, Row{"a#b?c", "a%23b%3Fc"},
                         Row{"50%.bin", "50%25.bin"}, Row{"\xC3\xBC+=&;", "%C3%BC%2B%3D%26%3B"},
                         Row{std::string_view("\0\x7F", 2), "%00%7F"}, Row{"", ""}}) {
    EXPECT_EQ(percent_encode_path(row.in), row.out);
  }
}

// A body that trickles never stalls; the low-speed window ends it, buffered
// or streamed, while a body that keeps above the limit is read whole.
TEST(Agent, TricklingBodyFailsAfterTheLowSpeedWindow) {
  auto fake = start_fake();
  ASSERT_TRUE(fake);
  const std::string body(2000, 'x');
  FakeLoginService::Reply trickle = FakeLoginService::reply(200, body);
  trickle.trickle_bytes = 5;
  trickle.trickle_pause = std::chrono::milliseconds(40);
  fake->on("GET", "/trickle", trickle);
  FakeLoginService::Reply steady = FakeLoginService::reply(200, body);
  steady.trickle_bytes = 400;
  steady.trickle_pause = std::chrono::milliseconds(20);
  fake->on("GET", "/steady", steady);
  auto store = realm_root_store(shared_pki().ca_pem());
  ASSERT_TRUE(store);
  for (const bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "buffered" : "streamed");
    AgentOptions options;
    options.stall = std::chrono::milliseconds(2000);  // never reached: bytes keep coming
    options.low_speed = LowSpeedLimit{1024, std::chrono::milliseconds(300)};
    if (buffered) options.buffer_limit = 10'000;
    Agent agent(*store, options);
    const auto read = [&](const std::string& path) -> std::expected<std::string, std::string> {
      auto answer = agent.get(fake->base() + path);
      if (!answer) return std::unexpected(describe_http_failure(answer.error()));
      auto all = testing::read_all(*answer->body);
      if (!all) {
        EXPECT_EQ(io_kind(all.error()), IoKind::TimedOut);
        return std::unexpected(all.error().text);
      }
      return *all;
    };
    const auto slow = read("trickle");
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error(), "body data reading stalled: under 1 KB/s for 60 s");
    const auto fine = read("steady");
    ASSERT_TRUE(fine) << fine.error();
    EXPECT_EQ(*fine, body);
  }
}

TEST(AgentBuffered, StalledBodyIsBodyStalledAndCapHolds) {
  auto fake = start_fake();
  ASSERT_TRUE(fake);
  FakeLoginService::Reply stalled = FakeLoginService::reply(200, std::string(1000, 'x'));
  stalled.stall_after = 10;
  fake->on("GET", "/stall", stalled);
  fake->on("GET", "/big", FakeLoginService::reply(200, std::string(2000, 'x')));
  auto store = realm_root_store(shared_pki().ca_pem());
  ASSERT_TRUE(store);
  AgentOptions options;
  options.stall = std::chrono::milliseconds(300);
  options.buffer_limit = 1500;
  options.user_agent = "OrvoLauncher";
  Agent agent(*store, options);
  auto answer = agent.get(fake->base() + "stall");
  ASSERT_FALSE(answer);
  EXPECT_EQ(describe_http_failure(answer.error()), "body data reading stalled");
  auto big = agent.get(fake->base() + "big");
  ASSERT_FALSE(big);
  EXPECT_EQ(describe_http_failure(big.error()), "the response body is larger than request limit: 1500");
  const auto requests = fake->requests();
  ASSERT_EQ(requests.size(), 2u);
  bool agent_sent = false;
  for (const auto& [name, value] : requests[0].headers)
    if (name == "User-Agent") agent_sent = value == "OrvoLauncher";
  EXPECT_TRUE(agent_sent);
}

// ---- post_json -------------------------------------------------------------

class PostJson : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = start_fake();
    ASSERT_TRUE(fake_);
    fake_->on("POST", "/account/session", FakeLoginService::reply(200, "{\"ok\":1}"));
    fake_->on("POST", "/other", FakeLoginService::reply(200, "other"));
    auto client = LoginClient::create(test_config(fake_->base()), shared_pki().ca_pem(), short_options());
    ASSERT_TRUE(client) << text_of(client.error());
    client_.emplace(std::move(*client));
  }
  std::unique_ptr<FakeLoginService> fake_;
  std::optional<LoginClient> client_;
};

TEST_F(PostJson, PathsAndAbsoluteAddressesReachTheirTargets) {
  const nlohmann::ordered_json object = {{"name", "a"}, {"password", "p"}, {"device", ""}};
  for (const std::string& path :
       std::vector<std::string>{"account/session", "//account/session", fake_->base() + "other"}) {
    auto body = client_->post_json(path, object);
    ASSERT_TRUE(body) << path << ": " << text_of(body.error());
  }
  const auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/account/session");
  EXPECT_EQ(requests[1].path, "/account/session");
  EXPECT_EQ(requests[2].path, "/other");
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, R"({"name":"a","password":"p","device":""})");
    std::vector<std::string> content_types;
    bool user_agent = false, expect = false;
    for (const auto& [name, value] : request.headers) {
      if (name == "Content-Type") content_types.push_back(value);
      if (name == "User-Agent") user_agent = true;
      if (name == "Expect") expect = true;
    }
    EXPECT_EQ(content_types, std::vector<std::string>{"application/json"});
    EXPECT_FALSE(user_agent);
    EXPECT_FALSE(expect);
  }
}

TEST_F(PostJson, InvalidUtf8GoesAsReplacementCharacter) {
  const nlohmann::ordered_json object = {{"name", "a"}, {"password", "p\xFFq"}};
  auto body = client_->post_json("account/session", object);
  ASSERT_TRUE(body) << text_of(body.error());
  const auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "{\"name\":\"a\",\"password\":\"p\xEF\xBF\xBDq\"}");
}

TEST(ApiBase, AddsSlashOnlyWhenMissing) {
  struct Row {
    const char* service;
    const char* api_base;
    const char* patch_base;
  };
  for (const Row& row :
       {Row{"https://s.example/api", "https://s.example/api/", "https://s.example/apipatch/"},
        Row{"https://s.example", "https://s.example/", "https://s.example/patch/"},
        Row{"https://s.example:8443/api/", "https://s.example:8443/api/", "https://s.example:8443/api/patch/"}}) {
    auto client = LoginClient::create(test_config(row.service), std::nullopt);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->api_base(), row.api_base) << row.service;
    EXPECT_EQ(client->patch_base(), row.patch_base) << row.service;
  }
}

// ---- Redirects -------------------------------------------------------------

TEST_F(PostJson, RedirectToPlainHttpIsRefusedBeforeAnyByteLeaves) {
  auto listener = orvo::testing::SilentListener::start();
  ASSERT_TRUE(listener) << listener.error();
  const std::string target = "http://127.0.0.1:" + std::to_string((*listener)->port()) + "/";
  fake_->on("POST", "/down", FakeLoginService::reply(307, "", {{"Location", target}}));
  auto body = client_->post_json("down", {{"password", "secret"}});
  ASSERT_FALSE(body);
  const auto* http = std::get_if<LauncherError::Http>(&body.error());
  ASSERT_NE(http, nullptr) << text_of(body.error());
  EXPECT_EQ(http->failure.kind, HttpFailureKind::RedirectFailed);
  EXPECT_EQ(text_of(body.error()), "the login service: redirect failed");
  EXPECT_EQ((*listener)->bytes_received(), 0u);
  EXPECT_EQ((*listener)->connections(), 0u);
}

TEST_F(PostJson, AnUpperCaseHttpsSchemeIsHttpsForRedirects) {
  // curl reads the scheme in any letter case, so the https-only rule must too.
  auto listener = orvo::testing::SilentListener::start();
  ASSERT_TRUE(listener) << listener.error();
  const std::string target = "http://127.0.0.1:" + std::to_string((*listener)->port()) + "/";
  fake_->on("POST", "/down", FakeLoginService::reply(307, "", {{"Location", target}}));
  auto store = realm_root_store(shared_pki().ca_pem());
  ASSERT_TRUE(store);
  AgentOptions options;
  options.whole = std::chrono::seconds(5);
  options.buffer_limit = 1024;
  const Agent agent(*store, options);
  std::string url = fake_->base() + "down";
  url.replace(0, 5, "HTTPS");
  auto answer = agent.post(url, R"({"password":"secret"})");
  ASSERT_FALSE(answer) << answer->status;
  EXPECT_EQ(answer.error().kind, HttpFailureKind::RedirectFailed);
  EXPECT_EQ((*listener)->connections(), 0u);
}

TEST_F(PostJson, RedirectWithinHttpsIsFollowed) {
  fake_->on("POST", "/old", FakeLoginService::reply(307, "", {{"Location", fake_->base() + "other"}}));
  auto body = client_->post_json("old", {{"a", 1}});
  ASSERT_TRUE(body) << text_of(body.error());
  EXPECT_EQ(*body, "other");
  const auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, R"({"a":1})");
}

// ---- Real failures as the user sees them ----------------------------------

constexpr std::string_view cant_reach =
    "Can't reach the realm right now. Check your internet connection, or try again in a few minutes: the realm "
    "may be restarting.";

std::uint16_t closed_port() {
  auto listener = orvo::testing::SilentListener::start();
  if (!listener) return 9;
  return (*listener)->port();  // closed when the listener goes
}

TEST_F(PostJson, RealFailuresGiveTheirSentenceAndPhrase) {
  for (int i = 0; i < 11; ++i)
    fake_->on("POST", "/hop" + std::to_string(i),
              FakeLoginService::reply(307, "", {{"Location", fake_->base() + "hop" + std::to_string(i + 1)}}));
  fake_->on("POST", "/slow", [](const FakeLoginService::Request&) {
    FakeLoginService::Reply reply = FakeLoginService::reply(200, "late");
    reply.head_delay = std::chrono::seconds(30);
    return reply;
  });
  struct Row {
    std::string address;
    std::string_view sentence;
    std::string_view phrase;
    std::string text;  // empty: not checked
  };
  const std::vector<Row> rows{
      {"https://127.0.0.1:" + std::to_string(closed_port()) + "/x", cant_reach, "no answer",
       "the login service: connection failed"},
      {"https://nothing.invalid/x",
       "This computer can't look up the realm's address (DNS). If the realm is new, your network may not know it "
       "yet: try again in a few minutes, or restart your router.",
       "its address can't be looked up", "the login service: host not found"},
      {fake_->base() + "hop0", "Something went wrong talking to the realm. Try again in a few minutes.",
       "an answer it should not give", "the login service: too many redirects"},
      {fake_->base() + "slow", cant_reach, "no answer", "the login service: timeout: global"},
  };
  for (const Row& row : rows) {
    auto body = client_->post_json(row.address, {{"a", 1}});
    ASSERT_FALSE(body) << row.address;
    EXPECT_EQ(friendly_message(body.error()), row.sentence) << row.address;
    EXPECT_EQ(failure_phrase(body.error()), row.phrase) << row.address;
    EXPECT_EQ(text_of(body.error()), row.text) << row.address;
  }
}

TEST(OtherCa, NotVerifiedSentence) {
  auto fake = start_fake();
  ASSERT_TRUE(fake);
  auto client = LoginClient::create(test_config(fake->base()), shared_pki().other_ca_pem(), short_options());
  ASSERT_TRUE(client);
  auto body = client->post_json("x", {{"a", 1}});
  ASSERT_FALSE(body);
  EXPECT_EQ(failure_phrase(body.error()), "its certificate is not trusted");
  EXPECT_NE(text_of(body.error()).find("the login service: "), std::string::npos);
}

}  // namespace
}  // namespace orvo::launcher
