/*
 * Turns the realm's PEM text into the set of roots a connection trusts. Each PEM block named
 * exactly "CERTIFICATE" whose DER decodes as one whole X.509 certificate is written out again as
 * PEM; keys, other blocks and broken blocks are skipped, and when nothing is kept the result is
 * NoTrust. Without PEM text the store is left empty, which means the operating system's own.
 */
#include "root_store.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <limits>
#include <memory>

#include "orvo/launcher/http/agent.h"

namespace orvo::launcher {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// One certificate per DER that d2i_X509 takes whole; anything else is skipped.
bool append_certificate(BIO* out, const unsigned char* der, long length) {
  const unsigned char* p = der;
  X509* cert = d2i_X509(nullptr, &p, length);
  if (cert == nullptr) return false;
  // d2i_X509 advances p past what it decoded, so trailing bytes after the certificate make the
  // block rejected rather than partly trusted.
  const bool whole = p == der + length;
  const bool ok = whole && PEM_write_bio_X509(out, cert) == 1;
  X509_free(cert);
  return ok;
}

std::optional<std::string> certificates_of(std::string_view pem) {
  // BIO_new_mem_buf takes an int length, so a longer text is refused as holding no certificate.
  if (pem.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!in || !out) return std::nullopt;
  bool kept = false;
  for (;;) {
    // Remembered to tell whether a failed read consumed anything, so a block that cannot be read
    // is never retried forever.
    const auto before = BIO_pending(in.get());
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    const int read = PEM_read_bio(in.get(), &name, &header, &data, &length);
    if (read == 1) {
      // The name must match exactly: "TRUSTED CERTIFICATE" and "X509 CERTIFICATE" blocks are
      // skipped.
      if (std::strcmp(name, "CERTIFICATE") == 0 && append_certificate(out.get(), data, length)) kept = true;
      OPENSSL_free(name);
      OPENSSL_free(header);
      OPENSSL_free(data);
      continue;
    }
    const unsigned long err = ERR_peek_last_error();
    // Clears the error queue so this expected failure is not seen by later OpenSSL calls on this
    // thread.
    ERR_clear_error();
    // The end of the text, or a block that made no progress: stop. A broken
    // block that was consumed is skipped and reading goes on.
    if (ERR_GET_REASON(err) == PEM_R_NO_START_LINE || BIO_pending(in.get()) == before || BIO_pending(in.get()) == 0)
      break;
  }
  ERR_clear_error();
  if (!kept) return std::nullopt;
  char* text = nullptr;
  // The pointer refers into out's buffer, so the text is copied into a string before out is freed.
  const long n = BIO_get_mem_data(out.get(), &text);
  return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace

Result<std::shared_ptr<const RootStore>> realm_root_store(std::optional<std::string_view> pem) {
  if (!pem) return std::make_shared<const RootStore>(std::nullopt);
  auto certificates = certificates_of(*pem);
  if (!certificates) return std::unexpected(LauncherError(LauncherError::NoTrust{}));
  return std::make_shared<const RootStore>(std::move(*certificates));
}

}  // namespace orvo::launcher
