#pragma once
// The few digests and random values the realm needs, on OpenSSL.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvo::dev_realm {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// `count` bytes from the system's random generator, as hexadecimal text.
std::string random_hex(std::size_t count);

// Eight characters of "23456789ABCDEFGHJKMNPQRSTUVWXYZ" (no look-alikes),
// from the random generator: the launcher takes a reset code of exactly 8.
std::string random_reset_code();

// A reset code as a player may type it, in the form the mail gives it:
// every white space (around and inside) removed and ASCII letters
// upper-cased, so "abcd efgh" is the mailed "ABCDEFGH".
std::string reset_code_as_mailed(std::string_view typed);

// PBKDF2-HMAC-SHA256 with 10,000 rounds and a 32-byte result, as hexadecimal.
std::string password_hash(std::string_view password, std::string_view salt_hex);

// Byte comparison whose time does not depend on where the texts differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace orvo::dev_realm
