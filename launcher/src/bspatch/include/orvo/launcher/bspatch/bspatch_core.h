#pragma once
// The decoding core of the bsdiff 4 applier. Use apply_bsdiff (bspatch.h);
// this header exists so that a fuzz harness built with clang (whose
// libstdc++ pairing has no std::expected) can compile the core alone.
// It must therefore stay free of <expected>.

#include <cstddef>
#include <cstdint>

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
  OutOfMemory,          // the output buffer or a decoder could not be had
  SinkFailed,           // the sink refused a piece of the new file
};

// The core's result: ok, or a kind and a static detail phrase.
struct BspatchStatus {
  bool ok = true;
  BspatchErrorKind kind = BspatchErrorKind::TooShort;
  const char* detail = "";
};

// Takes the new file's bytes in order, one buffer at a time, as the applier
// makes them. The bytes are only valid during the call.
class BspatchSink {
 public:
  virtual ~BspatchSink() = default;
  // False stops the applier with SinkFailed; the sink keeps its own reason.
  virtual bool put(const std::byte* data, std::size_t size) = 0;
};

// What the applier itself holds in memory (its output buffer, the bzip2
// decoders' allocations and the pieces decoded ahead), beside the old file
// and the delta its caller holds.
struct BspatchMemory {
  std::size_t held = 0;
  std::size_t peak = 0;
};

// The output buffer: the new file reaches the sink in pieces of this size
// (the last one shorter).
inline constexpr std::size_t bspatch_buffer_size = std::size_t{256} << 10;

// Applies a BSDIFF40 delta to old, handing the new file to sink. Never reads
// or writes out of bounds, whatever the delta holds, and holds one output
// buffer, three bzip2 decoders and a few pieces decoded ahead whatever size
// the delta claims: a header that promises gigabytes costs nothing until the
// blocks deliver the bytes. The diff and extra streams are decoded on two
// threads of its own, both ended before it returns. The sink is called on
// the caller's thread only. On success the sink has had exactly
// expected_size bytes; on failure it may have had a part of them. `memory`,
// when given, records what was held.
BspatchStatus bspatch_core(const std::byte* old, std::size_t old_size, const std::byte* delta, std::size_t delta_size,
                           std::uint64_t expected_size, BspatchSink& sink, BspatchMemory* memory = nullptr);

}  // namespace orvo::launcher
