/*
 * Computes SHA-256 or SHA-512 digests through OpenSSL's EVP interface, and hashes leading bytes of
 * files in chunks. EvpDigest owns one context, and finish re-initialises it, so one object can
 * hash one input after another. hash_fd_prefix streams from a descriptor through the calling
 * thread's chunk_buffer; hash_file_prefix opens the path first, and file_sha256 turns the result
 * into hex text.
 */
#include "orvo/launcher/transfer/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "orvo/base/hex.h"
#include "orvo/base/unique_fd.h"
#include "orvo/launcher/transfer/download.h"

namespace orvo::launcher {
namespace detail {
namespace {

// Fetched once, so each init skips the implicit method fetch.
const EVP_MD* method(bool sha512) {
  // Static locals are initialised once, on the first call, even with concurrent callers.
  static EVP_MD* const sha256_md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const sha512_md = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  return sha512 ? sha512_md : sha256_md;
}

}  // namespace

// A null context throws at once, so later calls never run on a null context.
EvpDigest::EvpDigest(bool sha512) : ctx_(EVP_MD_CTX_new()), sha512_(sha512) {
  if (ctx_ == nullptr) throw std::bad_alloc();
  init();
}

EvpDigest::EvpDigest(EvpDigest&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)), sha512_(other.sha512_) {}

EvpDigest& EvpDigest::operator=(EvpDigest&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
    sha512_ = other.sha512_;
  }
  return *this;
}

EvpDigest::~EvpDigest() { EVP_MD_CTX_free(ctx_); }

// Failures here mean no memory or a broken OpenSSL; neither leaves a digest
// worth returning.
void EvpDigest::init() {
  if (EVP_DigestInit_ex2(ctx_, method(sha512_), nullptr) != 1) throw std::bad_alloc();
}

void EvpDigest::update(std::span<const std::byte> bytes) {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1) throw std::bad_alloc();
}

void EvpDigest::finish(std::span<std::byte> out) {
  unsigned len = 0;
  // `out` must hold the full digest: 32 bytes for SHA-256 or 64 for SHA-512.
  if (EVP_DigestFinal_ex(ctx_, reinterpret_cast<unsigned char*>(out.data()), &len) != 1) throw std::bad_alloc();
  // Re-initialising leaves the object ready for a new input right away.
  init();
}

}  // namespace detail

std::string hex_digest(std::span<const std::byte> digest) { return base::hex_encode(digest); }

std::span<std::byte> chunk_buffer() {
  // Allocated once per thread, left uninitialised and sized transfer_chunk; every chunked read on
  // the thread shares it.
  thread_local const std::unique_ptr<std::byte[]> buffer = std::make_unique_for_overwrite<std::byte[]>(transfer_chunk);
  return {buffer.get(), transfer_chunk};
}

std::expected<void, IoError> hash_fd_prefix(Sha256& digest, int fd, std::uint64_t n) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const std::span<std::byte> buf = chunk_buffer();
  std::uint64_t fed = 0;
  while (fed < n) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), n - fed));
    const ssize_t got = ::read(fd, buf.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error_from_errno(errno));
    }
    // End of file before `n` stops without an error, so a shorter file hashes only the bytes it
    // has.
    if (got == 0) break;
    digest.update(std::span(buf.data(), static_cast<std::size_t>(got)));
    fed += static_cast<std::uint64_t>(got);
  }
  return {};
}

std::expected<void, IoError> hash_file_prefix(Sha256& digest, const std::filesystem::path& path, std::uint64_t n) {
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(io_error_from_errno(errno));
  return hash_fd_prefix(digest, fd.get(), n);
}

std::expected<std::string, IoError> file_sha256(const std::filesystem::path& path, std::uint64_t n) {
  Sha256 digest;
  if (auto r = hash_file_prefix(digest, path, n); !r) return std::unexpected(r.error());
  return hex_digest(digest.finish());
}

}  // namespace orvo::launcher
