/*
 * Checks the SHA-256 and SHA-512 hashers, the lower-case hex formatting of a digest, and the
 * helpers that hash at most a given number of bytes from the start of a file. Digests are compared
 * either with fixed hex strings or with the digest of the same bytes fed through update. File
 * failures are checked by their std::errc code.
 */
#include "orvo/launcher/transfer/digest.h"

#include <gtest/gtest.h>

#include <string>

#include "orvo/test/temp_dir.h"

namespace orvo::launcher {
namespace {

TEST(Digest, PublishedVectors) {
  Sha256 sha256;
  // A hasher with no update is finished here, and the same object then takes "abc" and is finished
  // again.
  EXPECT_EQ(hex_digest(sha256.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  sha256.update("abc");
  EXPECT_EQ(hex_digest(sha256.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha512 sha512;
  EXPECT_EQ(hex_digest(sha512.finish()),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
  sha512.update("abc");
  EXPECT_EQ(hex_digest(sha512.finish()),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(Digest, ChunkedUpdatesEqualOneUpdate) {
  std::string text;
  // 7 is odd, so i * 7 cast to char runs through every byte value many times over the 5000 bytes.
  for (int i = 0; i < 5000; ++i) text += static_cast<char>(i * 7);
  Sha256 whole;
  whole.update(text);
  Sha256 pieces;
  // 5000 = 15 × 333 + 5, so the last piece is 5 bytes, and the pieces end at offsets that do not
  // line up with the 64-byte block size.
  for (std::size_t at = 0; at < text.size(); at += 333) pieces.update(std::string_view(text).substr(at, 333));
  EXPECT_EQ(whole.finish(), pieces.finish());
}

TEST(Digest, HexDigestIsLowerCase) {
  const std::array<std::byte, 3> bytes{std::byte{0xAB}, std::byte{0x01}, std::byte{0xF0}};
  // Each byte gives two digits and a leading zero is kept, so 0x01 becomes "01".
  EXPECT_EQ(hex_digest(bytes), "ab01f0");
}

TEST(FileSha256, HashesThePrefixOfAFile) {
  orvo::testing::TempDir dir;
  const auto file = dir.write_file("f", "abcdef");
  const auto sha_of = [](std::string_view s) {
    Sha256 d;
    d.update(s);
    return hex_digest(d.finish());
  };
  EXPECT_EQ(file_sha256(file, 100).value(), sha_of("abcdef"));  // past the end: all of it
  // A limit of 0 reads nothing and yields the digest of empty input.
  EXPECT_EQ(file_sha256(file, 0).value(), sha_of(""));
  EXPECT_EQ(file_sha256(file, 3).value(), sha_of("abc"));
  Sha256 running;
  running.update("xy");
  // hash_file_prefix adds to an existing hasher instead of starting a new one, so the 2 file bytes
  // follow "xy".
  ASSERT_TRUE(hash_file_prefix(running, file, 2).has_value());
  EXPECT_EQ(hex_digest(running.finish()), sha_of("xyab"));
}

TEST(FileSha256, ReportsTheIoError) {
  orvo::testing::TempDir dir;
  const auto missing = file_sha256(dir / "absent", 10);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
  // A directory at the path fails with is_a_directory and is not hashed.
  const auto folder = file_sha256(dir.path(), 10);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().code, std::errc::is_a_directory);
}

}  // namespace
}  // namespace orvo::launcher
