// Helpers of bench/install and bench/verify:
//   orvo-bench-install seed DIR TOTAL_MIB FILES LARGEST_MIB LARGE_COUNT
//     writes a patch server tree of seeded files (LARGE_COUNT files of
//     LARGEST_MIB, the rest of TOTAL_MIB spread over the other files in mixed
//     sizes) as patch 1, and DIR/files.txt with one file path a line;
//   orvo-bench-install seed-small DIR FILES KIB [PER_FOLDER]
//     writes FILES files of KIB KiB each in folders of PER_FOLDER (300) as patch 1, and
//     patch 2 that puts every hundredth of them anew (1 %); DIR/full serves
//     patch 1 as the latest, DIR/update patch 2 (their `patches` are links to
//     DIR/patches), and DIR/files.txt and DIR/files2.txt list the two
//     patches' paths;
//   orvo-bench-install seed-big DIR MIB COUNT
//     writes COUNT files of MIB MiB as patch 1, and patch 2 that puts the
//     second of them anew with the same length; DIR/full and DIR/update as
//     for seed-small, DIR/files2.txt the one path of patch 2;
//   orvo-bench-install serve DIR
//     serves DIR with the nginx fixture, prints its http base and stops when
//     stdin ends;
//   orvo-bench-install serve-limited DIR AT_ONCE STATUS [RETRY_AFTER]
//     serves DIR with a server that runs AT_ONCE requests at once and
//     answers STATUS to the rest, prints its base and, for each line read,
//     its counts; stops when stdin ends.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "orvo/launcher/transfer/digest.h"
#include "orvo/test/limited_http_server.h"
#include "orvo/test/nginx_server.h"
#include "orvo/test/test_pki.h"

namespace {

namespace fs = std::filesystem;
using orvo::launcher::Sha256;

struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// Writes n seeded bytes to path and gives their SHA-256 text.
std::string write_seeded(const fs::path& path, std::uint64_t n, std::uint64_t seed) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  Rng rng{seed * 0x9E3779B97F4A7C15ull + 1};
  std::vector<std::uint64_t> buf(1 << 15);  // 256 KiB
  Sha256 digest;
  while (n > 0) {
    for (auto& w : buf) w = rng.next();
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n, buf.size() * 8));
    const auto* bytes = reinterpret_cast<const std::byte*>(buf.data());
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(chunk));
    digest.update(std::span(bytes, chunk));
    n -= chunk;
  }
  return orvo::launcher::hex_digest(digest.finish());
}

int seed(const fs::path& dir, std::uint64_t total_mib, std::uint64_t files, std::uint64_t largest_mib,
         std::uint64_t large_count) {
  const std::uint64_t mib = 1 << 20;
  const std::uint64_t large_bytes = large_count * largest_mib * mib;
  const std::uint64_t total = std::max(total_mib * mib, large_bytes);
  const std::uint64_t small_count = files > large_count ? files - large_count : 0;
  // Mixed sizes: weights 1..64 from a seeded generator, scaled to the rest.
  Rng rng{42};
  std::vector<std::uint64_t> weights(small_count);
  std::uint64_t weight_sum = 0;
  for (auto& w : weights) weight_sum += (w = 1 + (rng.next() % 64) * (rng.next() % 4 == 0 ? 16 : 1));
  std::vector<std::uint64_t> sizes;
  for (std::uint64_t i = 0; i < large_count; ++i) sizes.push_back(largest_mib * mib);
  const std::uint64_t rest = total - large_bytes;
  for (auto w : weights) sizes.push_back(weight_sum ? rest / weight_sum * w + (rest % weight_sum) * w / weight_sum : 0);

  std::string changes;
  std::ofstream list(dir / "files.txt");
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string path = fmt::format("d{:02}/f{:05}.bin", i % 50, i);
    const std::string sha = write_seeded(dir / "patches/00001/files" / path, sizes[i], i + 1);
    changes += fmt::format(R"({}{{"path": "{}", "action": "put", "size": {}, "sha256": "{}"}})", i ? ", " : "", path,
                           sizes[i], sha);
    list << path << "\n";
    sum += sizes[i];
  }
  std::ofstream(dir / "patches/00001/patch.json") << R"({"version": 1, "changes": [)" << changes << "]}";
  std::ofstream(dir / "versions.json") << R"({"latest": 1, "patches": [{"version": 1, "size": )" << sum
                                       << R"(, "notes": ""}]})";
  std::printf("seeded %zu files, %llu bytes in %s\n", sizes.size(), static_cast<unsigned long long>(sum), dir.c_str());
  return 0;
}

std::string put_json(const std::string& path, std::uint64_t size, const std::string& sha) {
  return fmt::format(R"({{"path": "{}", "action": "put", "size": {}, "sha256": "{}"}})", path, size, sha);
}

int seed_small(const fs::path& dir, std::uint64_t files, std::uint64_t kib, std::uint64_t per_folder) {
  const std::uint64_t size = kib * 1024;
  std::string first, second;
  std::ofstream list(dir / "files.txt"), list2(dir / "files2.txt");
  std::uint64_t changed = 0;
  for (std::uint64_t i = 0; i < files; ++i) {
    const std::string path = fmt::format("d{:03}/f{:05}.bin", i / per_folder, i);
    first += (i ? ", " : "") + put_json(path, size, write_seeded(dir / "patches/00001/files" / path, size, i + 1));
    list << path << "\n";
    if (i % 100 != 0) continue;
    second += (changed++ ? ", " : "") +
              put_json(path, size, write_seeded(dir / "patches/00002/files" / path, size, files + i + 1));
    list2 << path << "\n";
  }
  std::ofstream(dir / "patches/00001/patch.json") << R"({"version": 1, "changes": [)" << first << "]}";
  std::ofstream(dir / "patches/00002/patch.json") << R"({"version": 2, "changes": [)" << second << "]}";
  for (const char* name : {"full", "update"}) {
    fs::create_directories(dir / name);
    fs::create_directory_symlink("../patches", dir / name / "patches");
  }
  std::ofstream(dir / "full/versions.json")
      << R"({"latest": 1, "patches": [{"version": 1, "size": )" << files * size << R"(, "notes": ""}]})";
  std::ofstream(dir / "update/versions.json")
      << R"({"latest": 2, "patches": [{"version": 1, "size": )" << files * size
      << R"(, "notes": ""}, {"version": 2, "size": )" << changed * size << R"(, "notes": ""}]})";
  std::printf("seeded %llu files of %llu KiB, %llu of them put again by patch 2, in %s\n",
              static_cast<unsigned long long>(files), static_cast<unsigned long long>(kib),
              static_cast<unsigned long long>(changed), dir.c_str());
  return 0;
}

int seed_big(const fs::path& dir, std::uint64_t mib, std::uint64_t count) {
  const std::uint64_t size = mib << 20;
  std::string first;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string path = fmt::format("big/f{}.bin", i + 1);
    first += (i ? ", " : "") + put_json(path, size, write_seeded(dir / "patches/00001/files" / path, size, i + 1));
  }
  const std::string changed = "big/f2.bin";
  const std::string second = put_json(changed, size, write_seeded(dir / "patches/00002/files" / changed, size, 99));
  std::ofstream(dir / "files2.txt") << changed << "\n";
  std::ofstream(dir / "patches/00001/patch.json") << R"({"version": 1, "changes": [)" << first << "]}";
  std::ofstream(dir / "patches/00002/patch.json") << R"({"version": 2, "changes": [)" << second << "]}";
  for (const char* name : {"full", "update"}) {
    fs::create_directories(dir / name);
    fs::create_directory_symlink("../patches", dir / name / "patches");
  }
  std::ofstream(dir / "full/versions.json")
      << R"({"latest": 1, "patches": [{"version": 1, "size": )" << count * size << R"(, "notes": ""}]})";
  std::ofstream(dir / "update/versions.json")
      << R"({"latest": 2, "patches": [{"version": 1, "size": )" << count * size
      << R"(, "notes": ""}, {"version": 2, "size": )" << size << R"(, "notes": ""}]})";
  std::printf("seeded %llu files of %llu MiB, the second put again by patch 2, in %s\n",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(mib), dir.c_str());
  return 0;
}

int serve(const fs::path& dir) {
  auto nginx = orvo::testing::NginxServer::start(dir, orvo::testing::shared_pki());
  if (!nginx) {
    std::fprintf(stderr, "nginx: %s\n", nginx.error().c_str());
    return 1;
  }
  std::printf("%s\n", (*nginx)->http_base().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

}  // namespace

// A server that runs `at_once` requests at once and answers `status` (with
// its Retry-After, when given) to the rest: prints its base, then a line
// "served N refused M peak P" for each line read, until stdin ends.
int serve_limited(const fs::path& dir, unsigned at_once, int status, const char* retry_after) {
  orvo::testing::LimitedHttpServer::Options options{at_once, status, std::nullopt};
  if (retry_after != nullptr) options.retry_after = retry_after;
  auto server = orvo::testing::LimitedHttpServer::start(dir, options);
  if (!server) {
    std::fprintf(stderr, "limited server: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("%s\n", (*server)->base().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::printf("served %llu refused %llu peak %u\n", static_cast<unsigned long long>((*server)->served()),
                static_cast<unsigned long long>((*server)->refused()), (*server)->peak());
    std::fflush(stdout);
  }
  return 0;
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "seed" && argc == 7)
    return seed(argv[2], std::stoull(argv[3]), std::stoull(argv[4]), std::stoull(argv[5]), std::stoull(argv[6]));
  if (mode == "seed-small" && (argc == 5 || argc == 6))
    return seed_small(argv[2], std::stoull(argv[3]), std::stoull(argv[4]), argc == 6 ? std::stoull(argv[5]) : 300);
  if (mode == "seed-big" && argc == 5) return seed_big(argv[2], std::stoull(argv[3]), std::stoull(argv[4]));
  if (mode == "serve" && argc == 3) return serve(argv[2]);
  if (mode == "serve-limited" && (argc == 5 || argc == 6))
    return serve_limited(argv[2], static_cast<unsigned>(std::stoul(argv[3])), std::stoi(argv[4]),
                         argc == 6 ? argv[5] : nullptr);
  std::fputs(
      "usage: orvo-bench-install seed DIR TOTAL_MIB FILES LARGEST_MIB LARGE_COUNT | seed-small DIR FILES KIB "
      "[PER_FOLDER] | seed-big DIR MIB COUNT | serve DIR | serve-limited DIR AT_ONCE STATUS [RETRY_AFTER]\n",
      stderr);
  return 2;
}
