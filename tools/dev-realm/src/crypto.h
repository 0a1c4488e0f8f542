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

// A number from 0 to 999999 written as six digits, from the random generator.
std::string random_six_digits();

// PBKDF2-HMAC-SHA256 with 10,000 rounds and a 32-byte result, as hexadecimal.
std::string password_hash(std::string_view password, std::string_view salt_hex);

// Byte comparison whose time does not depend on where the texts differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace orvo::dev_realm
