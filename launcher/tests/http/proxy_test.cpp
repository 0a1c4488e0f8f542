// The transport through a real proxy of the test's own: CONNECT tunnels to
// an nginx over TLS that closes its connection after every answer (so each
// request opens a new tunnel and meets the proxy's "200 Connection
// established" first), plain requests passed on to its http side; then a
// proxy that refuses, and one that dies mid-body.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client_fixture.h"
#include "orvo/test/connect_proxy.h"
#include "orvo/test/nginx_server.h"
#include "orvo/test/silent_listener.h"
#include "orvo/test/test_pki.h"

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;
using orvo::testing::ConnectProxy;
using orvo::testing::NginxServer;
using orvo::testing::shared_pki;
using orvo::testing::SilentListener;
using testing::read_all;
using testing::short_options;
using testing::test_config;
using testing::text_of;

std::string proxied_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 77;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

const std::string big = proxied_bytes(3'000'000);
const std::string versions = R"({"latest": 1, "patches": []})";

class ThroughAProxy : public ::testing::Test {
 protected:
  static constexpr const char* variables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                              "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  void SetUp() override {
    for (const char* name : variables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    root_ = fs::path(::testing::TempDir()) / ("orvo-proxy-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "patches/00001/files/Data");
    std::ofstream(root_ / "versions.json") << versions;
    std::ofstream(root_ / "launcher.json") << "{}";
    std::ofstream(root_ / "patches/00001/patch.json") << "{}";
    std::ofstream(root_ / "patches/00001/files/Data/big.pak", std::ios::binary) << big;
    // One answer per connection, as a patch server behind some load balancers.
    auto nginx = NginxServer::start(root_, shared_pki(), "keepalive_timeout 0;\n");
    ASSERT_TRUE(nginx) << nginx.error();
    nginx_ = std::move(*nginx);
  }
  void TearDown() override {
    nginx_.reset();
    fs::remove_all(root_);
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

  ConnectProxy& proxy(ConnectProxy::Options options = {}) {
    auto started = ConnectProxy::start(options);
    if (!started) {
      ADD_FAILURE() << started.error();
      std::abort();
    }
    proxy_ = std::move(*started);
    ::setenv("http_proxy", proxy_->address().c_str(), 1);
    ::setenv("https_proxy", proxy_->address().c_str(), 1);
    return *proxy_;
  }

  LoginClient client(const std::string& patch_base, const std::string& service = "https://127.0.0.1:1/") const {
    auto made = LoginClient::create(test_config(service, false, patch_base), shared_pki().ca_pem(), short_options());
    if (!made) {
      ADD_FAILURE() << text_of(made.error());
      std::abort();
    }
    return std::move(*made);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  fs::path root_;
  std::unique_ptr<NginxServer> nginx_;
  std::unique_ptr<ConnectProxy> proxy_;
};

// Each download opens a new tunnel: its answer is judged on the patch
// server's own head, never on the proxy's "200 Connection established" with
// its empty head. A resume gets its 206 and range, a missing file its 404,
// a whole file its 200 and length.
TEST_F(ThroughAProxy, ATunnelsAnswerIsThePatchServersOwn) {
  const ConnectProxy& tunnel = proxy();
  const LoginClient patch = client(nginx_->https_base());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto resumed = patch.download("patches/00001/files/Data/big.pak", 1'000'000);
    ASSERT_TRUE(resumed) << text_of(resumed.error());
    EXPECT_EQ(resumed->start, 1'000'000u);
    ASSERT_TRUE(resumed->range.has_value());
    EXPECT_EQ(resumed->range->last, big.size() - 1);
    EXPECT_EQ(resumed->length, big.size() - 1'000'000);
    auto rest = read_all(*resumed->body);
    ASSERT_TRUE(rest) << rest.error().text;
    EXPECT_TRUE(*rest == big.substr(1'000'000)) << rest->size();

    auto missing = patch.download("patches/00001/files/Data/gone.pak", 0);
    ASSERT_FALSE(missing);
    EXPECT_NE(std::get_if<LauncherError::Missing>(&missing.error()), nullptr) << text_of(missing.error());

    auto whole = patch.download("versions.json", 0);
    ASSERT_TRUE(whole) << text_of(whole.error());
    EXPECT_EQ(whole->start, 0u);
    EXPECT_EQ(whole->length, versions.size());
  }
  const auto requests = tunnel.requests();
  ASSERT_EQ(requests.size(), 9u);
  for (const auto& request : requests) EXPECT_TRUE(request.line.starts_with("CONNECT 127.0.0.1:")) << request.line;
}

// Caches on the way (a company's proxy) are asked to revalidate every list,
// never a file: the proxy passes plain requests on, so it sees their heads.
TEST_F(ThroughAProxy, EveryListAsksCachesToRevalidateAndNoFileDoes) {
  const ConnectProxy& plain = proxy();
  const LoginClient patch = client(nginx_->http_base());
  for (const char* path :
       {"versions.json", "launcher.json", "patches/00001/patch.json", "patches/00001/files/Data/big.pak"}) {
    auto got = patch.download(path, 0);
    ASSERT_TRUE(got) << path << ": " << text_of(got.error());
  }
  // The realm list, through the API agent.
  EXPECT_TRUE(patch.get_api(nginx_->http_base() + "versions.json"));
  const auto requests = plain.requests();
  ASSERT_EQ(requests.size(), 5u);
  const auto revalidates = [](const ConnectProxy::Request& request) {
    return std::ranges::count(request.headers, std::string("Cache-Control: no-cache")) == 1;
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].line);
    EXPECT_EQ(revalidates(requests[i]), i != 3);
  }
}

// What only a proxy says is the proxy's, on every path and in the
// launcher's words; an answer that came through a proxy says so.
TEST_F(ThroughAProxy, TheProxysRefusalsAreItsOwnOnEveryPath) {
  struct Row {
    int status;
    std::string https_text;  // a tunnel refused: the download, the sign-in
    std::string http_text;   // a plain request answered by the proxy
  };
  const std::vector<Row> rows{
      {407, "asks for a user name and password (407 Proxy Authentication Required)",
       "asks for a user name and password (407 Proxy Authentication Required)"},
      {403, "refused the connection to {} (403 Forbidden)", ""},
      // What squid answers a tunnel to a server that is down.
      {503, "could not reach {} (503 Service Unavailable)", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    const ConnectProxy& refusing = proxy({.refuse = row.status, .die_after = std::nullopt, .socks_refuse = {}});
    const std::string named = "the proxy " + refusing.host_port() + " ";
    const auto said = [&](std::string_view service) {
      std::string text = row.https_text;
      if (const auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, service);
      return named + text;
    };
    const LoginClient tunnelled = client(nginx_->https_base());
    auto download = tunnelled.download("versions.json", 0);
    ASSERT_FALSE(download);
    EXPECT_EQ(text_of(download.error()), said("the patch server"));
    auto login = tunnelled.post_json("account/session", nlohmann::ordered_json::object());
    ASSERT_FALSE(login);
    EXPECT_EQ(text_of(login.error()), said("the login service"));
    auto list = tunnelled.get_api("https://127.0.0.1:1/realms.json");
    ASSERT_FALSE(list);
    EXPECT_EQ(text_of(list.error()), said("the realm manager"));

    // A plain request: the proxy's own answer is all that comes back. Only
    // a proxy answers 407; any other status may be the server's, passed on.
    const LoginClient plain = client(nginx_->http_base());
    auto answered = plain.download("versions.json", 0);
    ASSERT_FALSE(answered);
    if (row.status == 407)
      EXPECT_EQ(text_of(answered.error()), named + row.http_text);
    else
      EXPECT_EQ(text_of(answered.error()), "the patch server answered " + std::to_string(row.status) +
                                               " through the proxy " + refusing.host_port() + ": " +
                                               std::string(*reason_phrase(static_cast<std::uint16_t>(row.status))));
  }
}

// A 407 to a proxy address that holds a user name and password: the proxy
// did not take them (telling the player to put them in the address would
// send them looking for a fault they did not make), and neither is shown.
TEST_F(ThroughAProxy, AProxyThatRefusesItsPasswordSaysSo) {
  const ConnectProxy& refusing = proxy({.refuse = 407, .die_after = std::nullopt, .socks_refuse = {}});
  const std::string address = "http://alice:hunter2@" + refusing.host_port();
  ::setenv("http_proxy", address.c_str(), 1);
  ::setenv("https_proxy", address.c_str(), 1);
  const std::string said = "the proxy " + refusing.host_port() +
                           " did not take the user name and password (407 Proxy Authentication Required)";
  for (const std::string& base : {nginx_->https_base(), nginx_->http_base()}) {
    SCOPED_TRACE(base);
    auto got = client(base).download("versions.json", 0);
    ASSERT_FALSE(got);
    EXPECT_EQ(text_of(got.error()), said);
  }
  auto login = client(nginx_->https_base()).post_json("account/session", nlohmann::ordered_json::object());
  ASSERT_FALSE(login);
  EXPECT_EQ(text_of(login.error()), said);
  EXPECT_EQ(
      friendly_message(login.error()),
      "The proxy " + refusing.host_port() +
          " did not take the user name and password in its address. Check them, or ask whoever runs your network.");
}

// A SOCKS proxy's refusal, in the launcher's words rather than curl's
// ("Can't complete SOCKS5 connection to 127.0.0.1. (2)").
TEST_F(ThroughAProxy, ASocksRefusalIsSaidInTheLaunchersWords) {
  const std::vector<std::pair<int, std::string>> rows{{2, "SOCKS: its rules do not allow it"},
                                                      {4, "SOCKS: it cannot reach the server"}};
  for (const auto& [code, why] : rows) {
    SCOPED_TRACE(code);
    auto started = ConnectProxy::start({.refuse = std::nullopt, .die_after = std::nullopt, .socks_refuse = code});
    ASSERT_TRUE(started) << started.error();
    proxy_ = std::move(*started);
    ::setenv("ALL_PROXY", ("socks5://" + proxy_->host_port()).c_str(), 1);
    auto got = client(nginx_->https_base()).download("versions.json", 0);
    ASSERT_FALSE(got);
    EXPECT_EQ(text_of(got.error()),
              "the proxy " + proxy_->host_port() + " refused the connection to the patch server (" + why + ")");
    EXPECT_EQ(proxy_->requests().size(), 1u);
  }
}

// A proxy that dies mid-body: the body's error says it came through the
// proxy, and the next request finds the proxy gone, not the patch server.
TEST_F(ThroughAProxy, AProxyThatDiesMidBodyIsNotThePatchServersFault) {
  ConnectProxy& dying = proxy({.refuse = std::nullopt, .die_after = 200'000, .socks_refuse = {}});
  const LoginClient patch = client(nginx_->https_base());
  auto got = patch.download("patches/00001/files/Data/big.pak", 0);
  ASSERT_TRUE(got) << text_of(got.error());
  auto body = read_all(*got->body);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().proxy, dying.host_port()) << body.error().text;
  EXPECT_TRUE(dying.dead());
  auto next = patch.download("versions.json", 0);
  ASSERT_FALSE(next);
  EXPECT_EQ(text_of(next.error()), "the proxy " + dying.host_port() + ": connection failed");
}

// A proxy that takes the connection and then says nothing: the silence may
// be the proxy's as well as the server's, so it is said of the connection
// through the proxy, never of the patch server alone, on every path.
TEST_F(ThroughAProxy, ASilentProxyIsNotBlamedOnThePatchServer) {
  auto silent = SilentListener::start();
  ASSERT_TRUE(silent) << silent.error();
  const std::string host_port = "127.0.0.1:" + std::to_string((*silent)->port());
  ::setenv("http_proxy", ("http://" + host_port).c_str(), 1);
  ::setenv("https_proxy", ("http://" + host_port).c_str(), 1);
  const std::string through = "the connection through the proxy " + host_port + ": ";

  auto plain = client(nginx_->http_base()).download("versions.json", 0);
  ASSERT_FALSE(plain);
  EXPECT_EQ(text_of(plain.error()), through + "timeout: receive response");
  auto tunnelled = client(nginx_->https_base()).download("versions.json", 0);
  ASSERT_FALSE(tunnelled);
  EXPECT_EQ(text_of(tunnelled.error()), through + "timeout: connect");
  auto list = client(nginx_->https_base()).get_api(nginx_->http_base() + "versions.json");
  ASSERT_FALSE(list);
  EXPECT_TRUE(text_of(list.error()).starts_with(through)) << text_of(list.error());
  EXPECT_GE((*silent)->connections(), 3u);
}

// An https:// proxy address for a port that speaks plain HTTP (here
// nginx's, which answers a TLS hello with a plain 400, as squid's does): the
// TLS that failed ran to the proxy, before any tunnel to the server was
// asked for.
TEST_F(ThroughAProxy, TlsThatFailsWithAnHttpsProxyIsTheProxys) {
  const std::string host_port = "127.0.0.1:" + std::to_string(nginx_->http_port());
  ::setenv("http_proxy", ("https://" + host_port).c_str(), 1);
  ::setenv("https_proxy", ("https://" + host_port).c_str(), 1);
  for (const std::string& base : {nginx_->https_base(), nginx_->http_base()}) {
    SCOPED_TRACE(base);
    auto got = client(base).download("versions.json", 0);
    ASSERT_FALSE(got);
    EXPECT_TRUE(text_of(got.error()).starts_with("the proxy " + host_port + ": ")) << text_of(got.error());
  }
}

}  // namespace
}  // namespace orvo::launcher
