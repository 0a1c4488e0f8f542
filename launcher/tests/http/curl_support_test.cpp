// The options every handle gets, checked on raw curl handles: a realm store
// replaces whatever bundle or folder the handle would trust by default.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "curl_support.h"
#include "orvo/launcher/http/agent.h"
#include "orvo/test/fake_login_service.h"
#include "orvo/test/test_pki.h"
#include "root_store.h"

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;
using orvo::testing::shared_pki;

// The file name OpenSSL looks up in a CA folder: the subject hash and ".0".
std::string hashed_name(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
  X509_free(cert);
  BIO_free(bio);
  return name;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// GET with `preset` applied first (standing for the system's defaults),
// then our options with a store of the unrelated CA.
CURLcode get_with_preset(const std::string& url, CURLoption preset, const std::string& value) {
  curl_init_once();
  auto store = realm_root_store(shared_pki().other_ca_pem());
  EXPECT_TRUE(store);
  CURL* h = curl_easy_init();
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, preset, value.c_str());
  EXPECT_TRUE(set_common_options(h, url, **store, error));
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 2000L);
  const CURLcode rc = curl_easy_perform(h);
  curl_easy_cleanup(h);
  return rc;
}

TEST(CurlOptions, RealmStoreSwitchesOffTheDefaultBundleAndFolder) {
  auto fake = orvo::testing::FakeLoginService::start(&shared_pki());
  ASSERT_TRUE(fake) << fake.error();
  (*fake)->on("GET", "/", orvo::testing::FakeLoginService::reply(200, "ok"));
  const fs::path dir = fs::path(::testing::TempDir()) / "orvo-curl-defaults";
  fs::create_directories(dir);
  const std::string& ca = shared_pki().ca_pem();
  std::ofstream(dir / "bundle.pem") << ca;
  std::ofstream(dir / hashed_name(ca)) << ca;

  // Proof that the presets alone would trust the server.
  {
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, (*fake)->base().c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, (dir / "bundle.pem").c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
    EXPECT_EQ(curl_easy_perform(h), CURLE_OK);
    curl_easy_cleanup(h);
  }
  EXPECT_EQ(get_with_preset((*fake)->base(), CURLOPT_CAINFO, (dir / "bundle.pem").string()),
            CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(get_with_preset((*fake)->base(), CURLOPT_CAPATH, dir.string()), CURLE_PEER_FAILED_VERIFICATION);
  fs::remove_all(dir);
}

// The proxy variables as libcurl reads them; each case sets its own and
// puts back what the process had.
class ProxyVariables : public ::testing::Test {
 protected:
  static constexpr const char* names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                          "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  void SetUp() override {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ProxyVariables, AProxyIsInUseAsLibcurlReadsThem) {
  struct Row {
    std::vector<std::pair<const char*, const char*>> set;
    const char* url;
    bool in_use;
  };
  const std::vector<Row> rows{
      {{}, "http://patch.example/x", false},
      {{{"http_proxy", "http://p:3128"}}, "http://patch.example/x", true},
      {{{"http_proxy", "http://p:3128"}}, "https://patch.example/x", false},
      // Upper case HTTP_PROXY is never read (it could come from a CGI request's header).
      {{{"HTTPS_PROXY", "http://p:3128"}}, "https://patch.example/x", true},
      {{{"ALL_PROXY", "http://p:3128"}}, "https://patch.example/x", true},
      {{{"all_proxy", "http://p:3128"}}, "HTTP://patch.example/x", true},
      {{{"ALL_PROXY", "http://p:3128"}, {"NO_PROXY", "*"}}, "http://patch.example/x", false},
      {{{"ALL_PROXY", "http://p:3128"}, {"NO_PROXY", "localhost, example"}}, "http://patch.example/x", false},
      {{{"ALL_PROXY", "http://p:3128"}, {"no_proxy", ".example"}}, "http://user@PATCH.example.:8080/x", false},
      {{{"ALL_PROXY", "http://p:3128"}, {"NO_PROXY", "ample"}}, "http://patch.example/x", true},
      {{{"ALL_PROXY", "http://p:3128"}, {"NO_PROXY", "127.0.0.1"}}, "http://127.0.0.1:41175/x", false},
      {{{"ALL_PROXY", "http://p:3128"}, {"NO_PROXY", "::1"}}, "http://[::1]:80/x", false},
      {{{"ALL_PROXY", "http://p:3128"}, {"NO_PROXY", "127.0.0.2"}}, "http://127.0.0.1/x", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url + std::string(" ") + std::to_string(row.set.size()));
    for (const char* name : names) ::unsetenv(name);
    for (const auto& [name, value] : row.set) ::setenv(name, value, 1);
    EXPECT_EQ(proxy_route(row.url).has_value(), row.in_use);
  }
}

// NO_PROXY's forms as libcurl reads them: address ranges in both families,
// "*" only alone, a port never matching, an address never matched as a
// domain.
TEST_F(ProxyVariables, NoProxyTakesAddressRangesAsLibcurlDoes) {
  struct Row {
    const char* no_proxy;
    const char* url;
    bool direct;
  };
  const std::vector<Row> rows{
      {"127.0.0.0/8", "http://127.0.0.1:8080/x", true},
      {"127.0.0.0/8", "http://127.255.3.4/x", true},
      {"127.0.0.0/8", "http://128.0.0.1/x", false},
      {"10.1.0.0/16", "http://10.1.200.7/x", true},
      {"10.1.0.0/16", "http://10.2.0.1/x", false},
      {"192.168.1.128/25", "http://192.168.1.200/x", true},
      {"192.168.1.128/25", "http://192.168.1.100/x", false},
      {"0.0.0.0/0", "http://203.0.113.9/x", false},  // curl reads "/0" as the whole address
      {"127.0.0.1/32", "http://127.0.0.1/x", true},
      {"127.0.0.0/33", "http://127.0.0.1/x", false},
      {"::1/128", "http://[::1]:41175/x", true},
      {"::/0", "http://[::1]/x", false},
      {"fd00::/8", "http://[fd12:3456::1]/x", true},
      {"fd00::/8", "http://[fe80::1]/x", false},
      {"2001:db8::/33", "http://[2001:db8:7fff::1]/x", true},
      {"2001:db8::/33", "http://[2001:db8:8000::1]/x", false},
      {"127.0.0.0/8", "http://[::1]/x", false},  // another family
      {"::1", "http://127.0.0.1/x", false},
      {"0.0.1", "http://127.0.0.1/x", false},                // an address is no domain
      {"127.0.0.1:8080", "http://127.0.0.1:8080/x", false},  // a port never matches
      {"patch.example:8080", "http://patch.example:8080/x", false},
      {"localhost", "http://127.0.0.1/x", false},  // names are not looked up
      {"example, 10.0.0.0/8", "http://10.9.9.9/x", true},
      {"example 10.0.0.0/8", "http://10.9.9.9/x", true},  // blanks separate too
      {"localhost,*", "http://patch.example/x", false},   // "*" only alone
      {"*", "http://patch.example/x", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.no_proxy) + " " + row.url);
    for (const char* name : names) ::unsetenv(name);
    ::setenv("ALL_PROXY", "http://p:3128", 1);
    ::setenv("NO_PROXY", row.no_proxy, 1);
    EXPECT_EQ(proxy_route(row.url).has_value(), !row.direct);
  }
}

// The proxy as texts name it: HOST:PORT, never its user or password, with
// libcurl's default ports; an address curl cannot read is said to be one.
TEST_F(ProxyVariables, TheRouteNamesTheProxyWithoutItsPassword) {
  struct Row {
    const char* proxy;
    std::optional<std::string> address;  // none: malformed
  };
  const std::vector<Row> rows{
      {"http://user:secret@127.0.0.1:3128", "127.0.0.1:3128"},
      {"127.0.0.1:3128", "127.0.0.1:3128"},
      {"proxy.corp", "proxy.corp:1080"},
      {"https://proxy.corp", "proxy.corp:443"},
      {"socks5h://[::1]:1080", "[::1]:1080"},
      {"http://[::1", std::nullopt},
      {"http://proxy corp:3128", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proxy);
    for (const char* name : names) ::unsetenv(name);
    ::setenv("https_proxy", row.proxy, 1);
    const auto route = proxy_route("https://patch.example/x");
    ASSERT_TRUE(route.has_value());
    EXPECT_EQ(route->malformed, !row.address.has_value());
    EXPECT_EQ(route->address, row.address.value_or(""));
  }
}

// What curl says becomes one of our kinds; a proxy's failure is marked as
// the proxy's, and only through a proxy, and said in the launcher's words.
// (The warnings forbid partly designated initialisers of the context.)
constexpr std::string_view squid = "127.0.0.1:3128";

CurlFailureContext failure_context(std::string_view error_buffer, std::string_view proxy = {}, long connect_code = 0,
                                   long proxy_error = 0, bool malformed = false) {
  CurlFailureContext context;
  context.url = "http://127.0.0.1:22/versions.json";
  context.error_buffer = error_buffer;
  context.proxy = proxy;
  context.proxy_malformed = malformed;
  context.connect_code = connect_code;
  context.proxy_error = proxy_error;
  context.os_errno = ECONNRESET;
  return context;
}

TEST(CurlFailure, NotHttpAndTheProxysFailures) {
  using K = HttpFailureKind;
  struct Row {
    const char* name;
    CURLcode rc;
    CurlFailureContext context;
    K kind;
    bool proxy;
    std::string text;  // as the patch server's request's error
  };
  const std::vector<Row> rows{
      {"HTTP/0.9", CURLE_UNSUPPORTED_PROTOCOL, failure_context("Received HTTP/0.9 when not allowed"), K::NotHttp, false,
       "the patch server: the answer is not HTTP"},
      {"a scheme curl does not take", CURLE_UNSUPPORTED_PROTOCOL, failure_context("Protocol \"ftp\" not supported"),
       K::BadAddress, false, "the patch server: bad uri: http://127.0.0.1:22/versions.json"},
      {"a weird reply", CURLE_WEIRD_SERVER_REPLY, failure_context(""), K::NotHttp, false,
       "the patch server: the answer is not HTTP"},
      {"connect, no proxy", CURLE_COULDNT_CONNECT, failure_context(""), K::ConnectionFailed, false,
       "the patch server: connection failed"},
      {"connect through a proxy", CURLE_COULDNT_CONNECT, failure_context("", squid), K::ConnectionFailed, true,
       "the proxy 127.0.0.1:3128: connection failed"},
      {"the proxy's name", CURLE_COULDNT_RESOLVE_PROXY, failure_context("", "proxy.invalid:3128"), K::HostNotFound,
       true, "the proxy proxy.invalid:3128: host not found"},
      {"a proxy address curl cannot read", CURLE_COULDNT_RESOLVE_PROXY, failure_context("", "", 0, 0, true),
       K::BadProxyAddress, true, "the proxy: invalid proxy url"},
      {"the server's name through a proxy", CURLE_COULDNT_RESOLVE_HOST, failure_context("", squid), K::HostNotFound,
       false, "the patch server: host not found"},
      {"the tunnel refused", CURLE_RECV_ERROR, failure_context("CONNECT tunnel failed, response 403", squid, 403),
       K::ProxyRefused, true, "the proxy 127.0.0.1:3128 refused the connection to the patch server (403 Forbidden)"},
      {"a tunnel to a server the proxy cannot reach", CURLE_RECV_ERROR,
       failure_context("CONNECT tunnel failed, response 503", squid, 503), K::ProxyRefused, true,
       "the proxy 127.0.0.1:3128 could not reach the patch server (503 Service Unavailable)"},
      {"the tunnel's password", CURLE_RECV_ERROR, failure_context("CONNECT tunnel failed, response 407", squid, 407),
       K::ProxyRefused, true,
       "the proxy 127.0.0.1:3128 asks for a user name and password (407 Proxy Authentication Required)"},
      {"a proxy port that closes instead of answering CONNECT", CURLE_RECV_ERROR,
       failure_context("Proxy CONNECT aborted", squid), K::Io, true,
       "the proxy 127.0.0.1:3128: io: it closed the connection instead of opening a tunnel"},
      {"a proxy port that answers a plain request with no HTTP", CURLE_UNSUPPORTED_PROTOCOL,
       failure_context("Received HTTP/0.9 when not allowed", squid), K::NotHttp, true,
       "the proxy 127.0.0.1:3128: the answer is not HTTP"},
      {"a server's answer through a tunnel that is not HTTP", CURLE_UNSUPPORTED_PROTOCOL,
       failure_context("Received HTTP/0.9 when not allowed", squid, 200), K::NotHttp, false,
       "the patch server: the answer is not HTTP"},
      {"a connection reset through a proxy", CURLE_RECV_ERROR, failure_context("", squid), K::Io, false,
       "the connection through the proxy 127.0.0.1:3128: io: Connection reset by peer"},
      {"a TLS failure through a proxy is still the server's", CURLE_PEER_FAILED_VERIFICATION,
       failure_context("SSL certificate problem: self-signed certificate", squid), K::TlsProtocol, false,
       "the patch server: SSL certificate problem: self-signed certificate"},
      {"a SOCKS refusal", CURLE_PROXY,
       failure_context("Can't complete SOCKS5 connection to 127.0.0.1. (2)", "127.0.0.1:1080", 0,
                       CURLPX_REPLY_NOT_ALLOWED),
       K::ProxyRefused, true,
       "the proxy 127.0.0.1:1080 refused the connection to the patch server (SOCKS: its rules do not allow it)"},
      {"a SOCKS proxy that cannot reach the server", CURLE_PROXY,
       failure_context("", "127.0.0.1:1080", 0, CURLPX_REPLY_HOST_UNREACHABLE), K::ProxyRefused, true,
       "the proxy 127.0.0.1:1080 refused the connection to the patch server (SOCKS: it cannot reach the server)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HttpFailure failure = curl_failure(row.rc, row.context);
    EXPECT_EQ(failure.kind, row.kind) << describe_http_failure(failure);
    EXPECT_EQ(failure.proxy, row.proxy);
    EXPECT_EQ(describe_launcher_error(LauncherError::Http{failure, Service::PatchServer}), row.text);
  }
}

// A body that breaks through a proxy may have broken at the proxy: its
// text says it of the connection, never of the patch server alone.
TEST(CurlFailure, ABodyBrokenThroughAProxyIsNotBlamedOnTheServer) {
  const IoError broken = curl_body_error(CURLE_PARTIAL_FILE, failure_context("", squid));
  EXPECT_EQ(broken.proxy, squid);
  const LauncherError error =
      LauncherError::Http{HttpFailure::broke_off(broken, 3'145'728, 6'291'456), Service::PatchServer, "Data/big.pak"};
  EXPECT_EQ(describe_launcher_error(error),
            "Data/big.pak: the connection through the proxy 127.0.0.1:3128 closed after 3,145,728 of 6,291,456 bytes");
  const IoError direct = curl_body_error(CURLE_PARTIAL_FILE, failure_context(""));
  EXPECT_EQ(describe_launcher_error(LauncherError::Http{HttpFailure::broke_off(direct, 3, 6), Service::PatchServer}),
            "the patch server sent 3 of 6 bytes and closed the connection");
}

}  // namespace
}  // namespace orvo::launcher
