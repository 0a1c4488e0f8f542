// The bsdiff 4 applier as a program, for timing beside Debian's bspatch.
//
//   orvo-bench-bspatch generate DIR MIB    writes DIR/old and DIR/new: seeded data
//                                          with scattered runs changed, a few
//                                          inserts and deletes
//   orvo-bench-bspatch OLD NEW DELTA SIZE  applies DELTA to OLD into NEW, as
//                                          `bspatch OLD NEW DELTA` does; SIZE is
//                                          the size the patch list would name
//
// It measures nothing itself: run.sh times it with hyperfine and reads peak
// memory from /usr/bin/time -v.

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/launcher/bspatch/bspatch.h"

namespace {

std::string seeded(std::string_view seed, std::size_t n) {
  unsigned char key[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), key);
  const unsigned char iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const std::string zeros(n, '\0');
  std::string out(n + 16, '\0');
  int len = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key, iv);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                    reinterpret_cast<const unsigned char*>(zeros.data()), static_cast<int>(n));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<std::byte> read_file(const char* path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  std::vector<std::byte> out(ec ? 0 : static_cast<std::size_t>(size));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return out;
}

int generate(const std::filesystem::path& dir, std::size_t mib) {
  const std::size_t n = mib << 20;
  const std::string old = seeded("bench-old", n);
  const std::string noise = seeded("bench-noise", n / 8 + 4096);
  std::string neu;
  neu.reserve(n + n / 16);
  std::size_t noise_at = 0;
  // Walk the old file in 1 MiB steps: most bytes stay, some runs change
  // (a few bytes every 4 KiB), every 8th step inserts 16 KiB, every 11th
  // drops 8 KiB.
  for (std::size_t at = 0, step = 0; at < n; at += (1 << 20), ++step) {
    std::string piece = old.substr(at, 1 << 20);
    for (std::size_t i = 100 + step * 37 % 4096; i < piece.size(); i += 4096)
      for (std::size_t k = 0; k < 8 && i + k < piece.size(); ++k) piece[i + k] = noise[noise_at++ % noise.size()];
    if (step % 11 == 5 && piece.size() > 200'000) piece.erase(150'000, 8192);
    neu += piece;
    if (step % 8 == 3) {
      neu += noise.substr(noise_at % (noise.size() - 16384), 16384);
      noise_at += 16384;
    }
  }
  std::filesystem::create_directories(dir);
  if (!write_file(dir / "old", old) || !write_file(dir / "new", neu)) return 1;
  std::printf("old %zu bytes, new %zu bytes\n", old.size(), neu.size());
  return 0;
}

// The new file goes to disk as the applier makes it, as in the launcher.
struct FileSink : orvo::launcher::BspatchSink {
  std::ofstream out;
  bool put(const std::byte* data, std::size_t size) override {
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
  }
};

int apply(const char* old_path, const char* new_path, const char* delta_path, const char* size) {
  const std::vector<std::byte> old = read_file(old_path);
  const std::vector<std::byte> delta = read_file(delta_path);
  FileSink sink;
  sink.out.open(new_path, std::ios::binary | std::ios::trunc);
  orvo::launcher::BspatchMemory memory;
  const auto result = orvo::launcher::apply_bsdiff(old, delta, std::strtoull(size, nullptr, 10), sink, &memory);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().text.c_str());
    return 1;
  }
  sink.out.close();
  std::fprintf(stderr, "applier held at most %zu bytes beside old and delta\n", memory.peak);
  return sink.out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "generate")
    return generate(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (argc == 5) return apply(argv[1], argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: %s generate DIR MIB | OLD NEW DELTA SIZE\n", argv[0]);
  return 2;
}
