#pragma once
// The bsdiff 4 applier ("BSDIFF40" deltas with three bzip2 blocks), our own
// on libbz2, hardened against hostile deltas.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "orvo/launcher/bspatch/bspatch_core.h"

namespace orvo::launcher {

struct BspatchError {
  BspatchErrorKind kind;
  std::string text;  // "corrupt delta: ..."; the caller wraps it as an Io error
};

// Makes the new file from old and delta and hands it to sink, front to back,
// in pieces of at most bspatch_buffer_size bytes. The delta's own new size
// must equal expected_size (the size its list names). Beside old and delta
// the applier holds a fixed buffer, three bzip2 decoders and the few pieces
// that the diff and extra streams are decoded ahead into (counted in
// `memory` when given), never the new file: a delta that claims more than
// its blocks deliver fails once they run dry. The two streams are decoded on
// threads of their own, which end before this returns, whatever the result.
// A sink that refuses is SinkFailed; its reason is the sink's to keep.
std::expected<void, BspatchError> apply_bsdiff(std::span<const std::byte> old, std::span<const std::byte> delta,
                                               std::uint64_t expected_size, BspatchSink& sink,
                                               BspatchMemory* memory = nullptr);

}  // namespace orvo::launcher
