/*
 * Builds a throwaway certificate set in memory with OpenSSL: a test CA, a second unrelated CA, and
 * a localhost server certificate signed by the first CA. The caller chooses when the server
 * certificate starts and how long it lasts. Each certificate is kept both as an OpenSSL object and
 * as PEM text, along with a key-only PEM and a malformed bundle. write_server_files puts the
 * server's certificate and key on disk. shared_pki builds one set per process on first use.
 */
#include "orvo/test/test_pki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace orvo::testing {
namespace {

// Deleters so that unique_ptr frees each OpenSSL object with its own free function.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

std::unexpected<std::string> fail(const char* what) {
  return std::unexpected(std::string("test PKI: ") + what + " failed");
}

bool add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer's certificate lets authorityKeyIdentifier copy the issuer's key id. The subject's
  // certificate supplies the public key for a "hash" subjectKeyIdentifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

std::expected<X509Ptr, std::string> make_cert(EVP_PKEY* key, const char* common_name, X509* issuer,
                                              EVP_PKEY* issuer_key, long serial, bool is_ca, std::chrono::seconds start,
                                              std::chrono::seconds validity) {
  X509Ptr cert(X509_new());
  if (!cert) return fail("X509_new");
  // Version numbers start at zero, so 2 means X.509 v3, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Both dates are offsets from now. A start of -1h with a validity of 25h gives a certificate
  // valid from an hour ago until 24 hours ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(start.count()));
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>((start + validity).count()));
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // With no issuer, the certificate signs itself and names itself as its issuer.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  const bool exts_ok = is_ca ? add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                                   add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                                   add_ext(cert.get(), signer, NID_subject_key_identifier, "hash")
                             : add_ext(cert.get(), signer, NID_basic_constraints, "CA:FALSE") &&
                                   add_ext(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
                                   add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
                                   add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid");
  if (!exts_ok) return fail("adding an extension");
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) return fail("X509_sign");
  return cert;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string cert_pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key is written unencrypted.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  return bio_text(bio.get());
}

}  // namespace

struct TestPki::Impl {
  PkeyPtr ca_key, other_key, server_key;
  X509Ptr ca, other, server;
  std::string ca_pem, other_ca_pem, server_cert_pem, server_key_pem, key_only_pem, garbage_then_ca_pem;
};

TestPki::TestPki(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr<Impl> needs the full type to delete
// it.
TestPki::TestPki(TestPki&&) noexcept = default;
TestPki& TestPki::operator=(TestPki&&) noexcept = default;
TestPki::~TestPki() = default;

std::expected<TestPki, std::string> TestPki::make(Options options) {
  auto impl = std::make_unique<Impl>();
  impl->ca_key.reset(EVP_EC_gen("P-256"));
  impl->other_key.reset(EVP_EC_gen("P-256"));
  impl->server_key.reset(EVP_EC_gen("P-256"));
  if (!impl->ca_key || !impl->other_key || !impl->server_key) return fail("EVP_EC_gen");
  // The CAs are valid from an hour ago until a day after the server
  // certificate would end had it begun then, so only the server's dates are
  // what a caller chooses.
  const std::chrono::seconds ca_start = -std::chrono::hours(1);
  // With a validity of 30 days, the CAs run from an hour ago until 30 days and 23 hours from now.
  const auto ca_validity = options.validity + std::chrono::hours(24);
  auto ca = make_cert(impl->ca_key.get(), "Orvo Test CA", nullptr, impl->ca_key.get(), 1, true, ca_start, ca_validity);
  if (!ca) return std::unexpected(ca.error());
  auto other =
      make_cert(impl->other_key.get(), "Orvo Other CA", nullptr, impl->other_key.get(), 2, true, ca_start, ca_validity);
  if (!other) return std::unexpected(other.error());
  auto server = make_cert(impl->server_key.get(), "localhost", ca->get(), impl->ca_key.get(), 3, false, options.start,
                          options.validity);
  if (!server) return std::unexpected(server.error());
  impl->ca = std::move(*ca);
  impl->other = std::move(*other);
  impl->server = std::move(*server);
  impl->ca_pem = cert_pem(impl->ca.get());
  impl->other_ca_pem = cert_pem(impl->other.get());
  impl->server_cert_pem = cert_pem(impl->server.get());
  impl->server_key_pem = key_pem(impl->server_key.get());
  // A private key with no certificate.
  impl->key_only_pem = key_pem(impl->other_key.get());
  // A block with certificate markers and a body that is not valid base64, then a private key, then
  // the real CA, in that order.
  impl->garbage_then_ca_pem = "-----BEGIN CERTIFICATE-----\nMIIB!!not*base64@@\n-----END CERTIFICATE-----\n" +
                              impl->key_only_pem + impl->ca_pem;
  return TestPki(std::move(impl));
}

const std::string& TestPki::ca_pem() const { return impl_->ca_pem; }
const std::string& TestPki::other_ca_pem() const { return impl_->other_ca_pem; }
const std::string& TestPki::server_cert_pem() const { return impl_->server_cert_pem; }
const std::string& TestPki::server_key_pem() const { return impl_->server_key_pem; }
const std::string& TestPki::key_only_pem() const { return impl_->key_only_pem; }
const std::string& TestPki::garbage_then_ca_pem() const { return impl_->garbage_then_ca_pem; }
// Owned by this TestPki and valid only while it lives.
X509* TestPki::server_cert() const { return impl_->server.get(); }
EVP_PKEY* TestPki::server_key() const { return impl_->server_key.get(); }

std::expected<void, std::string> TestPki::write_server_files(const std::filesystem::path& dir) const {
  for (const auto& [name, text] :
       {std::pair{"server.crt", &impl_->server_cert_pem}, std::pair{"server.key", &impl_->server_key_pem}}) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out << *text;
    out.close();
    if (!out) return std::unexpected("test PKI: cannot write " + (dir / name).string());
  }
  return {};
}

const TestPki& shared_pki() {
  // Built once, on the first call, with default options. Failure aborts, since a reference cannot
  // carry an error.
  static const TestPki pki = [] {
    auto made = TestPki::make();
    if (!made) {
      std::fprintf(stderr, "%s\n", made.error().c_str());
      std::abort();
    }
    return std::move(*made);
  }();
  return pki;
}

}  // namespace orvo::testing
