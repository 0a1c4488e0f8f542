/*
 * Wraps bspatch_core's status in std::expected, turning each failure into a BspatchError.
 */
#include "orvo/launcher/bspatch/bspatch.h"

namespace orvo::launcher {

std::expected<void, BspatchError> apply_bsdiff(std::span<const std::byte> old, std::span<const std::byte> delta,
                                               std::uint64_t expected_size, BspatchSink& sink, BspatchMemory* memory) {
  const BspatchStatus s = bspatch_core(old.data(), old.size(), delta.data(), delta.size(), expected_size, sink, memory);
  if (s.ok) return {};
  if (s.kind == BspatchErrorKind::SinkFailed) return std::unexpected(BspatchError{s.kind, s.detail});
  // Only delta faults get the "corrupt delta: " prefix; a sink failure keeps its detail as it is.
  return std::unexpected(BspatchError{s.kind, std::string("corrupt delta: ") + s.detail});
}

}  // namespace orvo::launcher
