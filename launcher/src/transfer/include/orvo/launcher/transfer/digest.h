#pragma once
// SHA-256 and SHA-512 (OpenSSL), digests as lower-case hexadecimal text, and
// file digests read in 256 KiB chunks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "orvo/launcher/errors/io_error.h"

// OpenSSL's context type, kept out of this header.
struct evp_md_ctx_st;

namespace orvo::launcher {

namespace detail {
// A running EVP digest of one fixed method; Sha256 and Sha512 wrap it.
class EvpDigest {
 public:
  explicit EvpDigest(bool sha512);
  EvpDigest(EvpDigest&& other) noexcept;
  EvpDigest& operator=(EvpDigest&& other) noexcept;
  EvpDigest(const EvpDigest&) = delete;
  EvpDigest& operator=(const EvpDigest&) = delete;
  ~EvpDigest();

  void update(std::span<const std::byte> bytes);
  // Writes the digest to out and starts a fresh one.
  void finish(std::span<std::byte> out);

 private:
  void init();
  evp_md_ctx_st* ctx_ = nullptr;
  bool sha512_ = false;
};

// A SHA-2 digest of `Size` bytes: 32 for SHA-256, 64 for SHA-512.
template <std::size_t Size>
class ShaDigest {
 public:
  static_assert(Size == 32 || Size == 64);
  static constexpr std::size_t size = Size;
  using Digest = std::array<std::byte, size>;

  void update(std::span<const std::byte> bytes) { d_.update(bytes); }
  void update(std::string_view bytes) { d_.update(std::as_bytes(std::span(bytes.data(), bytes.size()))); }
  // The digest of everything fed so far; the object then starts over.
  Digest finish() {
    Digest out{};
    d_.finish(out);
    return out;
  }

 private:
  EvpDigest d_{Size == 64};
};
}  // namespace detail

using Sha256 = detail::ShaDigest<32>;
using Sha512 = detail::ShaDigest<64>;

// Lower-case hexadecimal, two digits per byte. Digests compare as this text,
// exactly: an upper-case digest in a list never matches.
std::string hex_digest(std::span<const std::byte> digest);

// Feeds the next n bytes read from fd (fewer at the end of the file) into
// digest; reads from the descriptor's offset, 0 for a file just opened.
std::expected<void, IoError> hash_fd_prefix(Sha256& digest, int fd, std::uint64_t n);

// Feeds the file's first n bytes (fewer when the file is shorter) into digest.
std::expected<void, IoError> hash_file_prefix(Sha256& digest, const std::filesystem::path& path, std::uint64_t n);

// hex_digest of the SHA-256 of the file's first n bytes (all of it when shorter).
std::expected<std::string, IoError> file_sha256(const std::filesystem::path& path, std::uint64_t n);

}  // namespace orvo::launcher
