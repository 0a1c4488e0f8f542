// BSDIFF40 layout: a 32-byte header ("BSDIFF40", ctrl_len, diff_len,
// new_size), then three independent bzip2 streams: ctrl, diff and extra.
// Every number is 8 bytes, sign-magnitude little-endian.
//
// The new file is made front to back, so it goes through one fixed buffer
// to the sink; the three streams are decoded as far as each piece needs.
#include "orvo/launcher/bspatch_core.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace orvo::launcher {
namespace {

constexpr std::size_t header_size = 32;
constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
// avail_in is an unsigned int: a larger delta goes in in pieces.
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

void hold(BspatchMemory& m, std::size_t n) {
  m.held += n;
  m.peak = std::max(m.peak, m.held);
}

// bzlib's allocator hooks, so that the decoders' memory is counted too. The
// size goes in front of each block: bzfree is given only the pointer.
constexpr std::size_t size_prefix = alignof(std::max_align_t);

void* counted_alloc(void* opaque, int items, int size) {
  if (items < 0 || size < 0) return nullptr;
  const std::size_t n = static_cast<std::size_t>(items) * static_cast<std::size_t>(size);
  auto* p = static_cast<unsigned char*>(std::malloc(n + size_prefix));
  if (p == nullptr) return nullptr;
  std::memcpy(p, &n, sizeof n);
  hold(*static_cast<BspatchMemory*>(opaque), n);
  return p + size_prefix;
}

void counted_free(void* opaque, void* block) {
  if (block == nullptr) return;
  unsigned char* p = static_cast<unsigned char*>(block) - size_prefix;
  std::size_t n = 0;
  std::memcpy(&n, p, sizeof n);
  static_cast<BspatchMemory*>(opaque)->held -= n;
  std::free(p);
}

// One bzip2 stream over a slice of the in-memory delta.
class Block {
 public:
  explicit Block(BspatchMemory& memory) : memory_(memory) {}
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() {
    if (open_) BZ2_bzDecompressEnd(&stream_);
  }

  bool open(const unsigned char* data, std::size_t size) {
    std::memset(&stream_, 0, sizeof stream_);
    stream_.bzalloc = counted_alloc;
    stream_.bzfree = counted_free;
    stream_.opaque = &memory_;
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) return false;
    open_ = true;
    rest_ = data;
    rest_size_ = size;
    return true;
  }

  // Fills exactly n bytes (at most the output buffer's size) or fails.
  BspatchStatus read(unsigned char* out, std::size_t n) {
    while (n > 0) {
      if (ended_) return fail(BspatchErrorKind::StreamEnded, "a block ended early");
      feed();
      stream_.next_out = reinterpret_cast<char*>(out);
      stream_.avail_out = static_cast<unsigned>(n);
      const unsigned in_before = stream_.avail_in;
      const int rc = BZ2_bzDecompress(&stream_);
      const std::size_t produced = n - stream_.avail_out;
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
  void feed() {
    if (stream_.avail_in != 0 || rest_size_ == 0) return;
    const std::size_t piece = std::min(rest_size_, max_piece);
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(rest_));
    stream_.avail_in = static_cast<unsigned>(piece);
    rest_ += piece;
    rest_size_ -= piece;
  }

  BspatchMemory& memory_;
  bz_stream stream_{};
  bool open_ = false;
  bool ended_ = false;
  const unsigned char* rest_ = nullptr;
  std::size_t rest_size_ = 0;
};

// The fixed buffer between the decoders and the sink.
class Output {
 public:
  Output(BspatchSink& sink, BspatchMemory& memory) : sink_(sink), memory_(memory) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    if (buffer_) memory_.held -= capacity_;
  }

  // A file smaller than the buffer gets a buffer of its size.
  bool open(std::uint64_t new_size) {
    capacity_ = static_cast<std::size_t>(std::min<std::uint64_t>(new_size, bspatch_buffer_size));
    if (capacity_ == 0) return true;
    buffer_.reset(new (std::nothrow) unsigned char[capacity_]);
    if (!buffer_) return false;
    hold(memory_, capacity_);
    return true;
  }

  unsigned char* free_space() { return buffer_.get() + used_; }
  std::size_t room() const { return capacity_ - used_; }

  // Counts n bytes just made in free_space(); a full buffer goes to the sink.
  BspatchStatus made(std::size_t n) {
    used_ += n;
    return used_ == capacity_ ? flush() : BspatchStatus{};
  }

  BspatchStatus flush() {
    if (used_ == 0) return {};
    if (!sink_.put(reinterpret_cast<const std::byte*>(buffer_.get()), used_))
      return fail(BspatchErrorKind::SinkFailed, "the new file could not be written");
    used_ = 0;
    return {};
  }

 private:
  BspatchSink& sink_;
  BspatchMemory& memory_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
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
// has checked that oldpos + n does not overflow.
void add_old(unsigned char* out, std::size_t n, const unsigned char* old, std::size_t old_size,
             std::int64_t oldpos) {
  const auto old_end = static_cast<std::int64_t>(
      std::min<std::uint64_t>(old_size, static_cast<std::uint64_t>(INT64_MAX)));
  const std::int64_t from = std::max<std::int64_t>(oldpos, 0);
  const std::int64_t to = std::min<std::int64_t>(oldpos + static_cast<std::int64_t>(n), old_end);
  for (std::int64_t p = from; p < to; ++p) {
    const auto k = static_cast<std::size_t>(p - oldpos);
    out[k] = static_cast<unsigned char>(out[k] + old[static_cast<std::size_t>(p)]);
  }
}

// The three streams and the output buffer of one application.
struct Streams {
  Block ctrl, diff, extra;
  Output out;
  const unsigned char* old;
  std::size_t old_size;
};

// x bytes of diff, each plus the old byte under it, in buffer-sized pieces.
BspatchStatus copy_diff(Streams& s, std::uint64_t x, std::int64_t oldpos) {
  while (x > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(x, s.out.room()));
    unsigned char* at = s.out.free_space();
    if (auto st = s.diff.read(at, n); !st.ok) return st;
    add_old(at, n, s.old, s.old_size, oldpos);
    if (auto st = s.out.made(n); !st.ok) return st;
    oldpos += static_cast<std::int64_t>(n);
    x -= n;
  }
  return {};
}

// y bytes of extra, as they are.
BspatchStatus copy_extra(Streams& s, std::uint64_t y) {
  while (y > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(y, s.out.room()));
    if (auto st = s.extra.read(s.out.free_space(), n); !st.ok) return st;
    if (auto st = s.out.made(n); !st.ok) return st;
    y -= n;
  }
  return {};
}

BspatchStatus run(Streams& s, const Header& h) {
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
    if (auto st = s.ctrl.read(raw, sizeof raw); !st.ok) return st;
    const std::int64_t x = load_signed(raw);
    const std::int64_t y = load_signed(raw + 8);
    const std::int64_t z = load_signed(raw + 16);
    if (x < 0 || y < 0) return fail(BspatchErrorKind::NegativeLength, "a negative length in a triple");
    const std::int64_t room = new_size - newpos;
    if (x > room || y > room - x)
      return fail(BspatchErrorKind::PastOutput, "a triple runs past the new file");
    std::int64_t next_old = 0;
    if (__builtin_add_overflow(oldpos, x, &next_old))
      return fail(BspatchErrorKind::OldPositionOverflow, "the old position overflows");

    if (auto st = copy_diff(s, static_cast<std::uint64_t>(x), oldpos); !st.ok) return st;
    oldpos = next_old;
    newpos += x;
    if (auto st = copy_extra(s, static_cast<std::uint64_t>(y)); !st.ok) return st;
    newpos += y;
    if (__builtin_add_overflow(oldpos, z, &oldpos))
      return fail(BspatchErrorKind::OldPositionOverflow, "the old position overflows");
  }
  return s.out.flush();
}

BspatchStatus apply(const unsigned char* old, std::size_t old_size, const unsigned char* d,
                    std::size_t delta_size, std::uint64_t expected_size, BspatchSink& sink,
                    BspatchMemory& memory) {
  Header h{};
  if (auto st = read_header(d, delta_size, expected_size, h); !st.ok) return st;
  Streams s{Block(memory), Block(memory), Block(memory), Output(sink, memory), old, old_size};
  const std::size_t ctrl_at = header_size;
  const std::size_t diff_at = ctrl_at + static_cast<std::size_t>(h.ctrl_len);
  const std::size_t extra_at = diff_at + static_cast<std::size_t>(h.diff_len);
  if (!s.ctrl.open(d + ctrl_at, static_cast<std::size_t>(h.ctrl_len)) ||
      !s.diff.open(d + diff_at, static_cast<std::size_t>(h.diff_len)) ||
      !s.extra.open(d + extra_at, delta_size - extra_at))
    return fail(BspatchErrorKind::OutOfMemory, "no memory for a decoder");
  if (!s.out.open(h.new_size)) return fail(BspatchErrorKind::OutOfMemory, "no memory for the output buffer");
  return run(s, h);
}

}  // namespace

BspatchStatus bspatch_core(const std::byte* old, std::size_t old_size, const std::byte* delta,
                           std::size_t delta_size, std::uint64_t expected_size, BspatchSink& sink,
                           BspatchMemory* memory) {
  BspatchMemory local;
  BspatchMemory& m = memory != nullptr ? *memory : local;
  return apply(reinterpret_cast<const unsigned char*>(old), old_size,
               reinterpret_cast<const unsigned char*>(delta), delta_size, expected_size, sink, m);
}

}  // namespace orvo::launcher
