#pragma once
// The bsdiff 4 applier ("BSDIFF40" deltas with three bzip2 blocks), our own
// on libbz2, hardened against hostile deltas.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "orvo/launcher/bspatch_core.h"

namespace orvo::launcher {

struct BspatchError {
  BspatchErrorKind kind;
  std::string text;  // "corrupt delta: ..."; the caller wraps it as an Io error
};

// The new file made from old and delta. The delta's own new size must equal
// expected_size (the size its list names), checked before anything is
// allocated, so a delta can never make us allocate more than the list says.
std::expected<std::vector<std::byte>, BspatchError> apply_bsdiff(std::span<const std::byte> old,
                                                                 std::span<const std::byte> delta,
                                                                 std::uint64_t expected_size);

}  // namespace orvo::launcher
