#pragma once
// Test-only BSDIFF40 writer: raw header fields and hand-made blocks, so the
// tests can build deltas that Debian's bsdiff never writes (empty files) and
// hostile ones.

#include <bzlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::launcher::testing {

// One number as BSDIFF40 stores it: 8 bytes, sign-magnitude little-endian.
inline std::string bsdiff_number(std::int64_t v) {
  std::uint64_t raw = v < 0 ? (std::uint64_t{0} - static_cast<std::uint64_t>(v)) | (std::uint64_t{1} << 63)
                            : static_cast<std::uint64_t>(v);
  std::string out(8, '\0');
  for (auto& c : out) {
    c = static_cast<char>(raw & 0xff);
    raw >>= 8;
  }
  return out;
}

// A raw 8-byte field, for header values with the sign bit set.
inline std::string bsdiff_raw(std::uint64_t raw) {
  std::string out(8, '\0');
  for (auto& c : out) {
    c = static_cast<char>(raw & 0xff);
    raw >>= 8;
  }
  return out;
}

struct Triple {
  std::int64_t x, y, z;
};

inline std::string ctrl_bytes(const std::vector<Triple>& triples) {
  std::string out;
  for (const auto& t : triples) out += bsdiff_number(t.x) + bsdiff_number(t.y) + bsdiff_number(t.z);
  return out;
}

// bzip2 at block size 9, as Debian's bsdiff writes.
inline std::string bzip2(std::string_view raw) {
  std::string out(raw.size() + raw.size() / 100 + 700, '\0');
  auto out_len = static_cast<unsigned>(out.size());
  const int rc = BZ2_bzBuffToBuffCompress(out.data(), &out_len, const_cast<char*>(raw.data()),
                                          static_cast<unsigned>(raw.size()), 9, 0, 0);
  if (rc != BZ_OK) throw std::runtime_error("bzip2 compression failed");
  out.resize(out_len);
  return out;
}

// A delta from its parts. Blocks are already compressed; the header fields
// default to the true lengths.
struct DeltaParts {
  std::string ctrl{};   // compressed
  std::string diff{};   // compressed
  std::string extra{};  // compressed
  std::uint64_t new_size = 0;
  std::optional<std::uint64_t> ctrl_len = std::nullopt;  // raw header field in place of ctrl.size()
  std::optional<std::uint64_t> diff_len = std::nullopt;
  std::string magic = "BSDIFF40";
};

inline std::string assemble(const DeltaParts& p) {
  return p.magic + bsdiff_raw(p.ctrl_len.value_or(p.ctrl.size())) + bsdiff_raw(p.diff_len.value_or(p.diff.size())) +
         bsdiff_raw(p.new_size) + p.ctrl + p.diff + p.extra;
}

// A well-formed delta from triples and the raw diff and extra bytes.
inline std::string make_delta(const std::vector<Triple>& triples, std::string_view diff, std::string_view extra,
                              std::uint64_t new_size) {
  return assemble(
      {.ctrl = bzip2(ctrl_bytes(triples)), .diff = bzip2(diff), .extra = bzip2(extra), .new_size = new_size});
}

}  // namespace orvo::launcher::testing
