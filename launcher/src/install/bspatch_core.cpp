// BSDIFF40 layout: a 32-byte header ("BSDIFF40", ctrl_len, diff_len,
// new_size), then three independent bzip2 streams: ctrl, diff and extra.
// Every number is 8 bytes, sign-magnitude little-endian.
#include "orvo/launcher/bspatch_core.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace orvo::launcher {
namespace {

constexpr std::size_t header_size = 32;
constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
// avail_out is an unsigned int: larger requests go in pieces.
constexpr std::size_t max_piece = std::size_t{1} << 30;

constexpr BspatchStatus fail(BspatchErrorKind kind, const char* detail) {
  return BspatchStatus{false, kind, detail};
}

std::uint64_t load_raw(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Sign-magnitude to two's complement; -0 reads as 0. The magnitude has 63
// bits, so the negation cannot overflow.
std::int64_t load_signed(const unsigned char* p) {
  const std::uint64_t raw = load_raw(p);
  const auto magnitude = static_cast<std::int64_t>(raw & ~sign_bit);
  return (raw & sign_bit) != 0 ? -magnitude : magnitude;
}

// One bzip2 stream over a slice of the in-memory delta.
class Block {
 public:
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() {
    if (open_) BZ2_bzDecompressEnd(&stream_);
  }

  bool open(const unsigned char* data, std::size_t size) {
    std::memset(&stream_, 0, sizeof stream_);
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) return false;
    open_ = true;
    rest_ = data;
    rest_size_ = size;
    return true;
  }

  // Fills exactly n bytes or fails.
  BspatchStatus read(unsigned char* out, std::size_t n) {
    while (n > 0) {
      if (ended_) return fail(BspatchErrorKind::StreamEnded, "a block ended early");
      feed();
      const std::size_t piece = std::min(n, max_piece);
      stream_.next_out = reinterpret_cast<char*>(out);
      stream_.avail_out = static_cast<unsigned>(piece);
      const unsigned in_before = stream_.avail_in;
      const int rc = BZ2_bzDecompress(&stream_);
      const std::size_t produced = piece - stream_.avail_out;
      out += produced;
      n -= produced;
      if (rc == BZ_STREAM_END) {
        ended_ = true;
        continue;
      }
      if (rc == BZ_MEM_ERROR) return fail(BspatchErrorKind::OutOfMemory, "no memory for a decoder");
      if (rc != BZ_OK) return fail(BspatchErrorKind::StreamCorrupt, "a block is not valid bzip2");
      const bool consumed = stream_.avail_in != in_before;
      if (produced == 0 && !consumed && stream_.avail_in == 0 && rest_size_ == 0)
        return fail(BspatchErrorKind::StreamEnded, "a block ended early");
      if (produced == 0 && !consumed && stream_.avail_in != 0)
        return fail(BspatchErrorKind::StreamCorrupt, "a block is not valid bzip2");
    }
    return {};
  }

 private:
  // avail_in is an unsigned int too: hand the input over in pieces.
  void feed() {
    if (stream_.avail_in != 0 || rest_size_ == 0) return;
    const std::size_t piece = std::min(rest_size_, max_piece);
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(rest_));
    stream_.avail_in = static_cast<unsigned>(piece);
    rest_ += piece;
    rest_size_ -= piece;
  }

  bz_stream stream_{};
  bool open_ = false;
  bool ended_ = false;
  const unsigned char* rest_ = nullptr;
  std::size_t rest_size_ = 0;
};

struct Header {
  std::uint64_t ctrl_len;
  std::uint64_t diff_len;
  std::uint64_t new_size;
};

BspatchStatus read_header(const unsigned char* delta, std::size_t delta_size,
                          std::uint64_t expected_size, Header& h) {
  if (delta_size < header_size) return fail(BspatchErrorKind::TooShort, "shorter than its header");
  if (std::memcmp(delta, "BSDIFF40", 8) != 0)
    return fail(BspatchErrorKind::BadMagic, "not a BSDIFF40 delta");
  h = {load_raw(delta + 8), load_raw(delta + 16), load_raw(delta + 24)};
  if (((h.ctrl_len | h.diff_len | h.new_size) & sign_bit) != 0)
    return fail(BspatchErrorKind::NegativeHeaderField, "a negative length in the header");
  std::uint64_t end = 0;
  if (__builtin_add_overflow(h.ctrl_len, h.diff_len, &end) ||
      __builtin_add_overflow(end, std::uint64_t{header_size}, &end) || end > delta_size)
    return fail(BspatchErrorKind::BlocksPastEnd, "its blocks run past its end");
  if (h.new_size != expected_size)
    return fail(BspatchErrorKind::SizeMismatch, "it makes a file of another size");
  return {};
}

// out[i] += old[oldpos + i] wherever oldpos + i lies inside old. The caller
// has checked that oldpos + x does not overflow.
void add_old(unsigned char* out, std::int64_t x, const unsigned char* old, std::size_t old_size,
             std::int64_t oldpos) {
  const auto old_end = static_cast<std::int64_t>(
      std::min<std::uint64_t>(old_size, static_cast<std::uint64_t>(INT64_MAX)));
  const std::int64_t from = std::max<std::int64_t>(oldpos, 0);
  const std::int64_t to = std::min<std::int64_t>(oldpos + x, old_end);
  for (std::int64_t p = from; p < to; ++p) {
    const auto k = static_cast<std::size_t>(p - oldpos);
    out[k] = static_cast<unsigned char>(out[k] + old[static_cast<std::size_t>(p)]);
  }
}

BspatchStatus run(const unsigned char* old, std::size_t old_size, const unsigned char* delta,
                  std::size_t delta_size, const Header& h, unsigned char* out) {
  const std::size_t ctrl_at = header_size;
  const std::size_t diff_at = ctrl_at + static_cast<std::size_t>(h.ctrl_len);
  const std::size_t extra_at = diff_at + static_cast<std::size_t>(h.diff_len);
  Block ctrl, diff, extra;
  if (!ctrl.open(delta + ctrl_at, static_cast<std::size_t>(h.ctrl_len)) ||
      !diff.open(delta + diff_at, static_cast<std::size_t>(h.diff_len)) ||
      !extra.open(delta + extra_at, delta_size - extra_at))
    return fail(BspatchErrorKind::OutOfMemory, "no memory for a decoder");

  const auto new_size = static_cast<std::int64_t>(h.new_size);
  // Real deltas advance at least one byte per triple but the last; a cap
  // keeps a tiny ctrl block of (0, 0, z) from spinning for minutes.
  const std::uint64_t max_triples = h.new_size + 16;
  std::uint64_t triples = 0;
  std::int64_t newpos = 0;
  std::int64_t oldpos = 0;
  while (newpos < new_size) {
    if (++triples > max_triples)
      return fail(BspatchErrorKind::TooManyTriples, "too many triples");
    unsigned char raw[24];
    if (auto s = ctrl.read(raw, sizeof raw); !s.ok) return s;
    const std::int64_t x = load_signed(raw);
    const std::int64_t y = load_signed(raw + 8);
    const std::int64_t z = load_signed(raw + 16);
    if (x < 0 || y < 0) return fail(BspatchErrorKind::NegativeLength, "a negative length in a triple");
    const std::int64_t room = new_size - newpos;
    if (x > room || y > room - x)
      return fail(BspatchErrorKind::PastOutput, "a triple runs past the new file");

    unsigned char* const at = out + newpos;
    if (auto s = diff.read(at, static_cast<std::size_t>(x)); !s.ok) return s;
    std::int64_t next_old = 0;
    if (__builtin_add_overflow(oldpos, x, &next_old))
      return fail(BspatchErrorKind::OldPositionOverflow, "the old position overflows");
    add_old(at, x, old, old_size, oldpos);
    oldpos = next_old;
    newpos += x;

    if (auto s = extra.read(out + newpos, static_cast<std::size_t>(y)); !s.ok) return s;
    newpos += y;
    if (__builtin_add_overflow(oldpos, z, &oldpos))
      return fail(BspatchErrorKind::OldPositionOverflow, "the old position overflows");
  }
  return {};
}

}  // namespace

BspatchStatus bspatch_core(const std::byte* old, std::size_t old_size, const std::byte* delta,
                           std::size_t delta_size, std::uint64_t expected_size,
                           std::vector<std::byte>& out) {
  out.clear();
  const auto* d = reinterpret_cast<const unsigned char*>(delta);
  Header h{};
  if (auto s = read_header(d, delta_size, expected_size, h); !s.ok) return s;
  std::vector<std::byte> result;
  try {
    result.resize(static_cast<std::size_t>(h.new_size));
  } catch (const std::bad_alloc&) {
    return fail(BspatchErrorKind::OutOfMemory, "no memory for the new file");
  } catch (const std::length_error&) {
    return fail(BspatchErrorKind::OutOfMemory, "no memory for the new file");
  }
  auto s = run(reinterpret_cast<const unsigned char*>(old), old_size, d, delta_size, h,
               reinterpret_cast<unsigned char*>(result.data()));
  if (s.ok) out = std::move(result);
  return s;
}

}  // namespace orvo::launcher
