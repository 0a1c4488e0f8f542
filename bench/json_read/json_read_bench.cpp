// Time and memory of the strict JSON reader beside nlohmann::json::parse.
//
//   orvo-bench-json-read generate DIR          writes patch.json, versions.json, zeros.json
//   orvo-bench-json-read MODE FILE             reads FILE once and prints the time taken
//
// MODE is manifest (read_patch_manifest), versions (read_versions),
// document (parse_document) or library (nlohmann::json::parse). Peak memory
// is measured from outside, one process per run (see run.sh).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "orvo/proto/json_read.h"
#include "orvo/proto/patch_lists.h"

namespace {

// Steps a 64-bit linear congruential state 64 times and takes bits 60 to 63 each time as one hex
// digit. Equal seeds give equal strings, so every run generates the same manifest.
std::string hex_digest(std::size_t seed) {
  std::string out;
  std::size_t x = seed * 2654435761u + 12345u;
  for (int i = 0; i < 64; ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    out += "0123456789abcdef"[(x >> 60) & 0xF];
  }
  return out;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  std::printf("%s: %zu bytes\n", path.c_str(), text.size());
}

// Writes three inputs: a manifest of 200000 changes, a versions list of 10000 patches, and a flat
// array of zeros just under 64 MiB.
void generate(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::string patch = "{\"version\": 7, \"changes\": [\n";
  for (std::size_t i = 0; i < 200000; ++i) {
    if (i) patch += ",\n";
    // Every tenth entry (i % 10 == 9) is a remove. Of the rest, even i carries a delta and odd i
    // is a plain put: i=9 is a remove, i=8 a put with a delta, i=7 a plain put.
    if (i % 10 == 9) {
      patch += fmt::format(R"({{"path": "data/d{}/f{}.bin", "action": "remove"}})", i % 97, i);
    } else if (i % 2 == 0) {
      patch += fmt::format(
          R"({{"path": "data/d{}/f{}.bin", "action": "put", "size": {}, "sha256": "{}", "delta": {{"from": "{}", "size": {}, "sha256": "{}"}}}})",
          i % 97, i, i * 31 + 7, hex_digest(i), hex_digest(i + 1), i % 5000, hex_digest(i + 2));
    } else {
      patch += fmt::format(R"({{"path": "data/d{}/f{}.bin", "action": "put", "size": {}, "sha256": "{}"}})", i % 97, i,
                           i * 31 + 7, hex_digest(i));
    }
  }
  write_file(dir / "patch.json", patch + "\n]}\n");

  std::string versions = "{\"latest\": 10000, \"patches\": [\n";
  for (std::size_t v = 1; v <= 10000; ++v) {
    if (v > 1) versions += ",\n";
    // Inside the raw string the \n stays a backslash and an n, so each note has a JSON escape that
    // the readers must decode.
    versions += fmt::format(R"({{"version": {}, "size": {}, "notes": "Patch {}\nFixes and balance changes."}})", v,
                            v * 1048576, v);
  }
  write_file(dir / "versions.json", versions + "\n]}\n");

  constexpr std::size_t body_size = 64u << 20;
  std::string zeros = "[0";
  zeros.reserve(body_size);
  while (zeros.size() + 3 <= body_size) zeros += ",0";
  write_file(dir / "zeros.json", zeros + "]");
}

// An unreadable path yields an empty body rather than an error.
std::string read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Only `run` is timed, and the file is read before it, so no I/O is counted. The exit status is 0
// when the reader accepted the body and 1 when it refused it.
template <class F>
int timed(std::string_view mode, F&& run) {
  auto start = std::chrono::steady_clock::now();
  bool ok = run();
  auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.*s: %s in %.1f ms\n", static_cast<int>(mode.size()), mode.data(), ok ? "read" : "REFUSED", took);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s generate DIR | manifest|versions|document|library FILE\n", argv[0]);
    return 2;
  }
  std::string_view mode = argv[1];
  if (mode == "generate") {
    generate(argv[2]);
    return 0;
  }
  std::string body = read_file(argv[2]);
  if (mode == "manifest") return timed(mode, [&] { return orvo::proto::read_patch_manifest(body).has_value(); });
  if (mode == "versions") return timed(mode, [&] { return orvo::proto::read_versions(body).has_value(); });
  if (mode == "document") return timed(mode, [&] { return orvo::proto::parse_document(body).has_value(); });
  if (mode == "library") {
    // With no callback and exceptions off, nlohmann gives a discarded value on a parse error, and
    // that is the refusal test.
    return timed(mode, [&] { return !nlohmann::json::parse(body, nullptr, false).is_discarded(); });
  }
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
