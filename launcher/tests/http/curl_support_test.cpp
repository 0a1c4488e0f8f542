// The options every handle gets, checked on raw curl handles: a realm store
// replaces whatever bundle or folder the handle would trust by default.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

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
    EXPECT_EQ(proxy_in_use(row.url), row.in_use);
  }
}

// What curl says becomes one of our kinds; a proxy's failure is marked as
// the proxy's, and only through a proxy.
// (The warnings forbid partly designated initialisers of the context.)
CurlFailureContext failure_context(std::string_view error_buffer, bool proxy = false, long connect_code = 0) {
  CurlFailureContext context;
  context.url = "http://127.0.0.1:22/versions.json";
  context.error_buffer = error_buffer;
  context.proxy = proxy;
  context.connect_code = connect_code;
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
  };
  const std::vector<Row> rows{
      {"HTTP/0.9", CURLE_UNSUPPORTED_PROTOCOL, failure_context("Received HTTP/0.9 when not allowed"), K::NotHttp,
       false},
      {"a scheme curl does not take", CURLE_UNSUPPORTED_PROTOCOL, failure_context("Protocol \"ftp\" not supported"),
       K::BadAddress, false},
      {"a weird reply", CURLE_WEIRD_SERVER_REPLY, failure_context(""), K::NotHttp, false},
      {"connect, no proxy", CURLE_COULDNT_CONNECT, failure_context(""), K::ConnectionFailed, false},
      {"connect through a proxy", CURLE_COULDNT_CONNECT, failure_context("", true), K::ConnectionFailed, true},
      {"the proxy's name", CURLE_COULDNT_RESOLVE_PROXY, failure_context(""), K::HostNotFound, true},
      {"the server's name through a proxy", CURLE_COULDNT_RESOLVE_HOST, failure_context("", true), K::HostNotFound,
       false},
      {"the tunnel refused", CURLE_RECV_ERROR, failure_context("", true, 403), K::ProxyRefused, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HttpFailure failure = curl_failure(row.rc, row.context);
    EXPECT_EQ(failure.kind, row.kind) << describe_http_failure(failure);
    EXPECT_EQ(failure.proxy, row.proxy);
  }
  const LauncherError proxied(
      LauncherError::Http{curl_failure(CURLE_COULDNT_CONNECT, failure_context("", true)), Service::PatchServer});
  EXPECT_EQ(describe_launcher_error(proxied), "the proxy: connection failed");
}

}  // namespace
}  // namespace orvo::launcher
