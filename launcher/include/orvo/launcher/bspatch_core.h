#pragma once
// The decoding core of the bsdiff 4 applier. Use apply_bsdiff (bspatch.h);
// this header exists so that a fuzz harness built with clang (whose
// libstdc++ pairing has no std::expected) can compile the core alone.
// It must therefore stay free of <expected>.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvo::launcher {

// Why a delta was refused; one kind per hardening rule.
enum class BspatchErrorKind : std::uint8_t {
  TooShort,             // fewer than the 32 header bytes
  BadMagic,             // does not begin with "BSDIFF40"
  NegativeHeaderField,  // sign bit set on ctrl_len, diff_len or new_size
  BlocksPastEnd,        // 32 + ctrl_len + diff_len beyond the delta (or overflowing)
  SizeMismatch,         // new_size differs from the size the list names
  NegativeLength,       // a triple's x or y is negative
  PastOutput,           // a triple's x or y runs past the end of the new file
  OldPositionOverflow,  // the old-file position overflows 64 bits
  StreamEnded,          // a bzip2 block ended before the bytes asked for
  StreamCorrupt,        // a bzip2 block is not valid bzip2 data
  TooManyTriples,       // more control triples than a real delta can hold
  OutOfMemory,          // the result buffer or a decoder could not be had
};

// The core's result: ok, or a kind and a static detail phrase.
struct BspatchStatus {
  bool ok = true;
  BspatchErrorKind kind = BspatchErrorKind::TooShort;
  const char* detail = "";
};

// Applies a BSDIFF40 delta to old into out (resized to expected_size on
// success; left empty on failure). Never reads or writes out of bounds,
// whatever the delta holds, and allocates nothing above expected_size plus
// three bzip2 decoders.
BspatchStatus bspatch_core(const std::byte* old, std::size_t old_size, const std::byte* delta,
                           std::size_t delta_size, std::uint64_t expected_size,
                           std::vector<std::byte>& out);

}  // namespace orvo::launcher
