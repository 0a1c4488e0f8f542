#pragma once
// A throw-away public-key infrastructure made at run time, so no certificate
// in the tree can expire: a self-signed CA, a server certificate it signed
// (names localhost and 127.0.0.1), and a second CA that signed nothing the
// tests serve. Keys are P-256. No GoogleTest here: the development realm uses
// it too.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;  // NOLINT(readability-identifier-naming): OpenSSL's own name

namespace orvo::testing {

class TestPki {
 public:
  struct Options {
    // The server certificate is valid from `start` (from now; an hour ago
    // by default) for this long: a start in the future or an end in the past
    // is what a computer with a wrong clock sees.
    std::chrono::seconds start{-std::chrono::hours(1)};
    std::chrono::seconds validity{std::chrono::hours(24)};
  };

  static std::expected<TestPki, std::string> make(Options options);
  static std::expected<TestPki, std::string> make() { return make(Options{}); }

  TestPki(TestPki&&) noexcept;
  TestPki& operator=(TestPki&&) noexcept;
  ~TestPki();

  // PEM texts.
  const std::string& ca_pem() const;
  const std::string& other_ca_pem() const;
  const std::string& server_cert_pem() const;
  const std::string& server_key_pem() const;
  // One private-key block and no certificate.
  const std::string& key_only_pem() const;
  // A CERTIFICATE block whose base64 is broken, a private key, then the CA.
  const std::string& garbage_then_ca_pem() const;

  // Owned by this object (for servers that take OpenSSL objects).
  X509* server_cert() const;
  EVP_PKEY* server_key() const;

  // Writes server.crt and server.key into dir.
  std::expected<void, std::string> write_server_files(const std::filesystem::path& dir) const;

 private:
  struct Impl;
  explicit TestPki(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One PKI per process with the default options, made on first use.
// Aborts with a message if OpenSSL cannot make it.
const TestPki& shared_pki();

}  // namespace orvo::testing
