/*
 * Applies a BSDIFF40 delta to an old file held in memory, gathering the new file in a vector;
 * every failure keeps its kind and gets the prefix "corrupt delta: ".
 */
#include "orvo/launcher/bspatch.h"

namespace orvo::launcher {

std::expected<std::vector<std::byte>, BspatchError> apply_bsdiff(std::span<const std::byte> old,
                                                                 std::span<const std::byte> delta,
                                                                 std::uint64_t expected_size) {
  std::vector<std::byte> out;
  const BspatchStatus s =
      bspatch_core(old.data(), old.size(), delta.data(), delta.size(), expected_size, out);
  if (!s.ok) return std::unexpected(BspatchError{s.kind, std::string("corrupt delta: ") + s.detail});
  return out;
}

}  // namespace orvo::launcher
