#pragma once
// Deterministic pseudo-random bytes for tests: AES-128-CTR over zeros with a
// key derived from the seed text, so a seed names the same bytes every run.

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace orvo::launcher::testing {

inline std::string seeded_bytes(std::string_view seed, std::size_t n) {
  unsigned char key[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), key);
  const unsigned char iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string zeros(n, '\0');
  std::string out(n + 16, '\0');
  int len = 0;
  const bool ok = ctx != nullptr && EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key, iv) == 1 &&
                  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                                    reinterpret_cast<const unsigned char*>(zeros.data()), static_cast<int>(n)) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("seeded_bytes: AES-CTR failed");
  out.resize(static_cast<std::size_t>(len));
  return out;
}

}  // namespace orvo::launcher::testing
