/*
 * Wraps OpenSSL for the realm's secrets: digests, random tokens, reset codes, password hashes and
 * comparisons. Every binary result is returned as hexadecimal text through base::hex_encode.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "orvo/base/hex.h"
#include "orvo/base/utf8.h"

namespace orvo::dev_realm {
namespace {

std::string hex_of(std::span<const unsigned char> bytes) { return base::hex_encode(std::as_bytes(bytes)); }

std::vector<unsigned char> random_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    // Without randomness no token or salt would be safe to hand out.
    std::fputs("orvo-dev-realm: the random generator failed\n", stderr);
    std::abort();
  }
  return bytes;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return hex_of(digest);
}

std::string random_hex(std::size_t count) { return hex_of(random_bytes(count)); }

std::string random_reset_code() {
  constexpr std::string_view alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
  // Bytes at or above the last whole multiple of the alphabet's size are
  // drawn again, so every letter is as likely as the others.
  constexpr unsigned limit = 256U - 256U % alphabet.size();
  std::string code;
  while (code.size() < 8) {
    for (const unsigned char b : random_bytes(8)) {
      // With 31 letters the limit is 248, so bytes 248 to 255 are skipped. Once eight letters are
      // taken, the rest of the batch is dropped. If a batch keeps fewer than eight, the outer loop
      // draws another.
      if (b >= limit || code.size() == 8) continue;
      code += alphabet[b % alphabet.size()];
    }
  }
  return code;
}

std::string reset_code_as_mailed(std::string_view typed) {
  std::string code;
  std::string_view rest = typed;
  while (!rest.empty()) {
    const auto decoded = base::decode_code_point(rest);
    // A byte that does not start a valid UTF-8 sequence is kept as it is, and the scan moves on by
    // one byte, so malformed input passes through instead of being refused.
    const std::size_t length = decoded ? decoded->length : 1;
    if (!decoded || !base::is_white_space(decoded->value)) code.append(rest.substr(0, length));
    rest.remove_prefix(length);
  }
  for (char& c : code) {
    // Only ASCII a to z change, so " ab cd\t" becomes "ABCD", while other letters stay as typed.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return code;
}

std::string password_hash(std::string_view password, std::string_view salt_hex) {
  std::array<unsigned char, 32> out{};
  // The salt's hexadecimal text itself is the PBKDF2 salt, not the bytes it spells, so a hash
  // depends on that exact spelling.
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt_hex.data()), static_cast<int>(salt_hex.size()), 10000,
                    EVP_sha256(), static_cast<int>(out.size()), out.data());
  return hex_of(out);
}

bool same_secret(std::string_view a, std::string_view b) {
  // Lengths are compared first and return at once; only texts of equal length reach the
  // constant-time comparison.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace orvo::dev_realm
