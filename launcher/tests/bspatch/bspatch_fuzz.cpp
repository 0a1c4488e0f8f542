// libFuzzer harness over the applier's decoding core (built by scripts/fuzz
// with clang; clang's pairing with libstdc++ 12 lacks std::expected, so it
// takes the core alone). The input is the delta; the old file is fixed. The
// expected size is the header's own new size when it is small, so that most
// inputs get past the size check and exercise the blocks and triples.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "orvo/launcher/bspatch/bspatch_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::byte> old = [] {
    std::vector<std::byte> v(4096);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::byte>(i * 131 + i / 7);
    return v;
  }();
  std::uint64_t expected = 1024;
  if (size >= 32) {
    std::uint64_t field = 0;
    for (int i = 7; i >= 0; --i) field = (field << 8) | data[24 + i];
    if (field <= (1u << 20)) expected = field;
  }
  // Counts what arrives: the sink must get exactly the expected size on
  // success, never more at any time.
  struct Counter : orvo::launcher::BspatchSink {
    std::uint64_t limit = 0;
    std::uint64_t got = 0;
    bool put(const std::byte*, std::size_t n) override {
      got += n;
      if (got > limit) __builtin_trap();
      return true;
    }
  } counter;
  counter.limit = expected;
  orvo::launcher::BspatchMemory memory;
  const auto status = orvo::launcher::bspatch_core(old.data(), old.size(), reinterpret_cast<const std::byte*>(data),
                                                   size, expected, counter, &memory);
  if (status.ok && counter.got != expected) __builtin_trap();
  if (memory.held != 0) __builtin_trap();
  return 0;
}
