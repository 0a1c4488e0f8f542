/*
 * Helpers that build a patch server's content for tests and read back what an install left behind.
 * pattern makes repeatable bytes, sha256_of gives the hex digests that put_change records, and
 * make_bsdiff makes the deltas a Put can carry. change_json, manifest_json and versions_json write
 * those changes as patch-list JSON. kind_of names a LauncherError's alternative.
 */
#pragma once
// Shared by the per-file and pass tests: content, digests, deltas made by
// Debian's bsdiff, patch lists as JSON, and error kinds by name.

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/transfer/digest.h"
#include "orvo/proto/patch_records.h"
#include "orvo/test/temp_dir.h"

namespace orvo::launcher::testing {

namespace fs = std::filesystem;

// Each byte comes from its index and the salt alone, so the same n and salt always give the same
// string. For example, with salt 11, byte 0 is (0 + 0 + 187 + 11) & 0xff = 198 and byte 1 is 329 &
// 0xff = 73.
inline std::string pattern(std::size_t n, unsigned salt) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + i / 7 + std::size_t{salt} * 17 + salt) & 0xff);
  return s;
}

inline std::string sha256_of(std::string_view s) {
  Sha256 d;
  d.update(s);
  return hex_digest(d.finish());
}

// Reads in binary mode so that every byte comes back unchanged for comparison with the expected
// content.
inline std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A BSDIFF40 delta from `from` to `to`, made by Debian's bsdiff.
inline std::string make_bsdiff(std::string_view from, std::string_view to) {
  orvo::testing::TempDir dir;
  const fs::path a = dir.write_file("old", from);
  const fs::path b = dir.write_file("new", to);
  const fs::path d = dir / "delta";
  const std::string command = "bsdiff '" + a.string() + "' '" + b.string() + "' '" + d.string() + "'";
  // If bsdiff fails or is missing, the result is an empty string rather than an error.
  if (std::system(command.c_str()) != 0) return {};
  return read_all(d);
}

inline std::string kind_of(const LauncherError& e) {
  // Indexed by the variant's alternative index, so this order must follow LauncherError's
  // alternatives one for one.
  static constexpr const char* names[] = {"Config",     "Io",         "File",        "Http",      "Refused",
                                          "Banned",     "TwoFactor",  "Unconfirmed", "Missing",   "NotAClient",
                                          "UnsafePath", "NotAList",   "Ahead",       "WrongFile", "NoTrust",
                                          "Proton",     "NoSettings", "Game",        "Locked"};
  return names[e.index()];
}

inline proto::Change put_change(std::string path, std::string_view content, bool once = false) {
  // Size and digest are taken from the content itself, and no delta is set; callers that want one
  // set it afterwards.
  return proto::Change{std::move(path), proto::Put{content.size(), sha256_of(content), std::nullopt, once}};
}

inline proto::Change remove_change(std::string path) { return proto::Change{std::move(path), proto::Remove{}}; }

// JSON of one change as the patch lists write it.
inline std::string change_json(const proto::Change& change) {
  std::string path;
  // Only quotes and backslashes in the path are escaped; the digests and delta fields are written
  // as they are.
  for (char c : change.path) {
    if (c == '"' || c == '\\') path += '\\';
    path += c;
  }
  if (std::holds_alternative<proto::Remove>(change.action)) return R"({"path": ")" + path + R"(", "action": "remove"})";
  const auto& put = std::get<proto::Put>(change.action);
  std::string out = R"({"path": ")" + path + R"(", "action": "put", "size": )" + std::to_string(put.size) +
                    R"(, "sha256": ")" + put.sha256 + R"(")";
  if (put.once) out += R"(, "once": true)";
  if (put.delta)
    out += R"(, "delta": {"from": ")" + put.delta->from + R"(", "size": )" + std::to_string(put.delta->size) +
           R"(, "sha256": ")" + put.delta->sha256 + R"("})";
  return out + "}";
}

inline std::string manifest_json(std::uint32_t v, const std::vector<proto::Change>& changes) {
  std::string out = R"({"version": )" + std::to_string(v) + R"(, "changes": [)";
  for (std::size_t i = 0; i < changes.size(); ++i) out += (i ? ", " : "") + change_json(changes[i]);
  return out + "]}";
}

inline std::string versions_json(std::uint32_t latest, const std::vector<std::uint64_t>& sizes) {
  std::string out = R"({"latest": )" + std::to_string(latest) + R"(, "patches": [)";
  for (std::size_t i = 0; i < sizes.size(); ++i)
    out += std::string(i ? ", " : "") + R"({"version": )" + std::to_string(i + 1) + R"(, "size": )" +
           std::to_string(sizes[i]) + R"(, "notes": ""})";
  return out + "]}";
}

}  // namespace orvo::launcher::testing
