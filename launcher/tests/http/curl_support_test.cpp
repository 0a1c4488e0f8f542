// The options every handle gets, checked on raw curl handles: a realm store
// replaces whatever bundle or folder the handle would trust by default.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace orvo::launcher
