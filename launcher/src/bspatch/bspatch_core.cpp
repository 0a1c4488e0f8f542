// BSDIFF40 layout: a 32-byte header ("BSDIFF40", ctrl_len, diff_len,
// new_size), then three independent bzip2 streams: ctrl, diff and extra.
// Every number is 8 bytes, sign-magnitude little-endian.
//
// The new file is made front to back, so it goes through one fixed buffer
// to the sink. The ctrl stream is small and is decoded as the triples ask
// for it; the diff and extra streams, which hold nearly all of the new file,
// are decoded ahead, each on a thread of its own into a small ring of pieces,
// so that their decoding overlaps the adding and the writing. The rings bound
// what is held ahead, whatever the delta claims.
#include "orvo/launcher/bspatch/bspatch_core.h"

#include <bzlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stop_token>
#include <system_error>
#include <thread>

namespace orvo::launcher {
namespace {

constexpr std::size_t header_size = 32;
constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
// avail_in is an unsigned int: a larger delta goes in in pieces.
constexpr std::size_t max_piece = std::size_t{1} << 30;

// What each stream decoded ahead may hold: a few pieces, small beside the
// decoders themselves.
constexpr std::size_t ahead_piece_size = std::size_t{128} << 10;
constexpr std::size_t ring_pieces = 4;

constexpr BspatchStatus fail(BspatchErrorKind kind, const char* detail) { return BspatchStatus{false, kind, detail}; }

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

// What the applier holds, counted from whichever thread allocates it (the
// decoders allocate on the threads that decode ahead).
class Counter {
 public:
  void hold(std::size_t n) {
    const std::size_t now = held_.fetch_add(n, std::memory_order_relaxed) + n;
    std::size_t seen = peak_.load(std::memory_order_relaxed);
    while (seen < now && !peak_.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
  }
  void drop(std::size_t n) { held_.fetch_sub(n, std::memory_order_relaxed); }
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }
  std::size_t peak() const { return peak_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> held_{0};
  std::atomic<std::size_t> peak_{0};
};

// bzlib's allocator hooks, so that the decoders' memory is counted too. The
// size goes in front of each block: bzfree is given only the pointer.
constexpr std::size_t size_prefix = alignof(std::max_align_t);

void* counted_alloc(void* opaque, int items, int size) {
  if (items < 0 || size < 0) return nullptr;
  const std::size_t n = static_cast<std::size_t>(items) * static_cast<std::size_t>(size);
  auto* p = static_cast<unsigned char*>(std::malloc(n + size_prefix));
  if (p == nullptr) return nullptr;
  std::memcpy(p, &n, sizeof n);
  static_cast<Counter*>(opaque)->hold(n);
  return p + size_prefix;
}

void counted_free(void* opaque, void* block) {
  if (block == nullptr) return;
  unsigned char* p = static_cast<unsigned char*>(block) - size_prefix;
  std::size_t n = 0;
  std::memcpy(&n, p, sizeof n);
  static_cast<Counter*>(opaque)->drop(n);
  std::free(p);
}

// One bzip2 stream over a slice of the in-memory delta.
class Block {
 public:
  explicit Block(Counter& memory) : memory_(memory) {}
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
    std::size_t got = 0;
    if (auto st = decode(out, n, got); !st.ok) return st;
    if (got < n) return fail(BspatchErrorKind::StreamEnded, "a block ended early");
    return {};
  }

  // Decodes into out until n bytes (at most the output buffer's size) are
  // there or the stream ends (then ended() is true); got says how many came.
  // Fails on a stream that is not bzip2 or whose input runs out before its end.
  BspatchStatus decode(unsigned char* out, std::size_t n, std::size_t& got) {
    got = 0;
    while (got < n && !ended_) {
      feed();
      stream_.next_out = reinterpret_cast<char*>(out + got);
      stream_.avail_out = static_cast<unsigned>(n - got);
      const unsigned in_before = stream_.avail_in;
      const int rc = BZ2_bzDecompress(&stream_);
      const std::size_t produced = n - got - stream_.avail_out;
      got += produced;
      if (rc == BZ_STREAM_END) {
        ended_ = true;
        break;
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

  bool ended() const { return ended_; }

 private:
  void feed() {
    if (stream_.avail_in != 0 || rest_size_ == 0) return;
    const std::size_t piece = std::min(rest_size_, max_piece);
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(rest_));
    stream_.avail_in = static_cast<unsigned>(piece);
    rest_ += piece;
    rest_size_ -= piece;
  }

  Counter& memory_;
  bz_stream stream_{};
  bool open_ = false;
  bool ended_ = false;
  const unsigned char* rest_ = nullptr;
  std::size_t rest_size_ = 0;
};

// A stream decoded ahead on a thread of its own into a ring of pieces, which
// the applier's thread takes in order. The thread decodes only while a piece
// is free, so a stream holds at most its ring ahead however much it would
// give. Its end, or its failure, stays behind its last bytes: the taker meets
// it only when it asks for more than came before. When no thread can be had,
// the taker decodes each piece itself.
class AheadBlock {
 public:
  explicit AheadBlock(Counter& memory) : block_(memory), memory_(memory) {}
  AheadBlock(const AheadBlock&) = delete;
  AheadBlock& operator=(const AheadBlock&) = delete;
  // Every way out of the applier passes here: the thread is told to stop
  // (which wakes it if it waits for a free piece), then joined; a piece it is
  // decoding is bounded, so the join is too.
  ~AheadBlock() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
    if (ring_) memory_.drop(ring_pieces * piece_size_);
  }

  // `most` bounds what the applier can take from the stream (the new file's
  // size): a small file gets small pieces.
  bool open(const unsigned char* data, std::size_t size, std::uint64_t most) {
    piece_size_ = static_cast<std::size_t>(std::clamp<std::uint64_t>(most, 1, ahead_piece_size));
    return block_.open(data, size);
  }

  // Allocates the ring and starts decoding ahead; before the first take().
  BspatchStatus start() {
    ring_.reset(new (std::nothrow) unsigned char[ring_pieces * piece_size_]);
    if (!ring_) return fail(BspatchErrorKind::OutOfMemory, "no memory for a decoder");
    memory_.hold(ring_pieces * piece_size_);
    for (std::size_t i = 0; i < ring_pieces; ++i) pieces_[i].data = ring_.get() + i * piece_size_;
    try {
      thread_ = std::jthread([this](const std::stop_token& stop) { decode_ahead(stop); });
    } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch): handled by having no thread
      // No thread: take() decodes each piece when it needs it.
    }
    return {};
  }

  // Gives up to n (n > 0) of the stream's next bytes in place, at least one;
  // they stay valid until the next call. Or the reason there are no more.
  BspatchStatus take(std::size_t n, const unsigned char*& at, std::size_t& got) {
    for (;;) {
      if (have_) {
        Piece& piece = pieces_[first_];
        if (pos_ < piece.size) {
          got = std::min(n, piece.size - pos_);
          at = piece.data + pos_;
          pos_ += got;
          return {};
        }
        if (piece.last) return piece.status;
        {
          const std::lock_guard lock(mutex_);
          first_ = (first_ + 1) % ring_pieces;
          --filled_;
        }
        changed_.notify_all();
        have_ = false;
      }
      if (!thread_.joinable()) {
        if (filled_ == 0) decode_next();
      } else {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return filled_ > 0; });
      }
      have_ = true;
      pos_ = 0;
    }
  }

  // Fills exactly n bytes or fails.
  BspatchStatus read(unsigned char* out, std::size_t n) {
    while (n > 0) {
      const unsigned char* at = nullptr;
      std::size_t got = 0;
      if (auto st = take(n, at, got); !st.ok) return st;
      std::memcpy(out, at, got);
      out += got;
      n -= got;
    }
    return {};
  }

 private:
  struct Piece {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    bool last = false;       // the stream has nothing after this piece
    BspatchStatus status{};  // why, when last: its end or its failure
  };

  void decode_ahead(const std::stop_token& stop) {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, stop, [&] { return filled_ < ring_pieces; }) || stop.stop_requested()) return;
      }
      if (decode_next()) return;
    }
  }

  // Decodes the piece after the filled ones (there is room) and hands it
  // over; true when the stream has nothing more.
  bool decode_next() {
    std::size_t at = 0;
    {
      const std::lock_guard lock(mutex_);
      at = (first_ + filled_) % ring_pieces;
    }
    Piece& piece = pieces_[at];
    BspatchStatus st = block_.decode(piece.data, piece_size_, piece.size);
    const bool last = !st.ok || block_.ended();
    if (st.ok && last) st = fail(BspatchErrorKind::StreamEnded, "a block ended early");
    piece.last = last;
    piece.status = st;
    {
      const std::lock_guard lock(mutex_);
      ++filled_;
    }
    changed_.notify_all();
    return last;
  }

  Block block_;
  Counter& memory_;
  std::size_t piece_size_ = 0;
  std::unique_ptr<unsigned char[]> ring_;
  Piece pieces_[ring_pieces];
  // Shared with the thread, under mutex_: which pieces are filled.
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::size_t first_ = 0;   // the taker's piece; written by the taker only
  std::size_t filled_ = 0;  // pieces handed over and not yet given back
  // The taker's own.
  bool have_ = false;
  std::size_t pos_ = 0;
  // Last, so that nothing it uses is gone before it ends.
  std::jthread thread_;
};

// The fixed buffer between the decoders and the sink.
class Output {
 public:
  Output(BspatchSink& sink, Counter& memory) : sink_(sink), memory_(memory) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    if (buffer_) memory_.drop(capacity_);
  }

  // A file smaller than the buffer gets a buffer of its size.
  bool open(std::uint64_t new_size) {
    capacity_ = static_cast<std::size_t>(std::min<std::uint64_t>(new_size, bspatch_buffer_size));
    if (capacity_ == 0) return true;
    buffer_.reset(new (std::nothrow) unsigned char[capacity_]);
    if (!buffer_) return false;
    memory_.hold(capacity_);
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
  Counter& memory_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

struct Header {
  std::uint64_t ctrl_len;
  std::uint64_t diff_len;
  std::uint64_t new_size;
};

BspatchStatus read_header(const unsigned char* delta, std::size_t delta_size, std::uint64_t expected_size, Header& h) {
  if (delta_size < header_size) return fail(BspatchErrorKind::TooShort, "shorter than its header");
  if (std::memcmp(delta, "BSDIFF40", 8) != 0) return fail(BspatchErrorKind::BadMagic, "not a BSDIFF40 delta");
  h = {load_raw(delta + 8), load_raw(delta + 16), load_raw(delta + 24)};
  if (((h.ctrl_len | h.diff_len | h.new_size) & sign_bit) != 0)
    return fail(BspatchErrorKind::NegativeHeaderField, "a negative length in the header");
  std::uint64_t end = 0;
  if (__builtin_add_overflow(h.ctrl_len, h.diff_len, &end) ||
      __builtin_add_overflow(end, std::uint64_t{header_size}, &end) || end > delta_size)
    return fail(BspatchErrorKind::BlocksPastEnd, "its blocks run past its end");
  if (h.new_size != expected_size) return fail(BspatchErrorKind::SizeMismatch, "it makes a file of another size");
  return {};
}

// out[i] = diff[i] + old[oldpos + i], where oldpos + i lies inside old, else
// out[i] = diff[i]. The caller has checked that oldpos + n does not overflow.
void add_old(unsigned char* out, const unsigned char* diff, std::size_t n, const unsigned char* old,
             std::size_t old_size, std::int64_t oldpos) {
  const auto old_end =
      static_cast<std::int64_t>(std::min<std::uint64_t>(old_size, static_cast<std::uint64_t>(INT64_MAX)));
  const std::int64_t from = std::max<std::int64_t>(oldpos, 0);
  const std::int64_t to = std::min<std::int64_t>(oldpos + static_cast<std::int64_t>(n), old_end);
  if (to <= from) {
    std::memcpy(out, diff, n);
    return;
  }
  // from - oldpos and to - oldpos lie within [0, n]: no overflow.
  const auto k_from = static_cast<std::size_t>(from - oldpos);
  const auto k_to = static_cast<std::size_t>(to - oldpos);
  std::memcpy(out, diff, k_from);
  const unsigned char* o = old + static_cast<std::size_t>(from) - k_from;
  // Sixteen bytes at a time (each byte adds modulo 256 on its own).
  using Lanes = unsigned char __attribute__((vector_size(16)));
  std::size_t k = k_from;
  for (; k + sizeof(Lanes) <= k_to; k += sizeof(Lanes)) {
    Lanes a;
    Lanes b;
    std::memcpy(&a, diff + k, sizeof a);
    std::memcpy(&b, o + k, sizeof b);
    a += b;
    std::memcpy(out + k, &a, sizeof a);
  }
  for (; k < k_to; ++k) out[k] = static_cast<unsigned char>(diff[k] + o[k]);
  std::memcpy(out + k_to, diff + k_to, n - k_to);
}

// The three streams and the output buffer of one application.
struct Streams {
  Block ctrl;
  AheadBlock diff, extra;
  Output out;
  const unsigned char* old;
  std::size_t old_size;
};

// x bytes of diff, each plus the old byte under it, in buffer-sized pieces.
BspatchStatus copy_diff(Streams& s, std::uint64_t x, std::int64_t oldpos) {
  while (x > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(x, s.out.room()));
    unsigned char* at = s.out.free_space();
    for (std::size_t k = 0; k < n;) {
      const unsigned char* diff = nullptr;
      std::size_t got = 0;
      if (auto st = s.diff.take(n - k, diff, got); !st.ok) return st;
      add_old(at + k, diff, got, s.old, s.old_size, oldpos + static_cast<std::int64_t>(k));
      k += got;
    }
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
    if (++triples > max_triples) return fail(BspatchErrorKind::TooManyTriples, "too many triples");
    unsigned char raw[24];
    if (auto st = s.ctrl.read(raw, sizeof raw); !st.ok) return st;
    const std::int64_t x = load_signed(raw);
    const std::int64_t y = load_signed(raw + 8);
    const std::int64_t z = load_signed(raw + 16);
    if (x < 0 || y < 0) return fail(BspatchErrorKind::NegativeLength, "a negative length in a triple");
    const std::int64_t room = new_size - newpos;
    if (x > room || y > room - x) return fail(BspatchErrorKind::PastOutput, "a triple runs past the new file");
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

BspatchStatus apply(const unsigned char* old, std::size_t old_size, const unsigned char* d, std::size_t delta_size,
                    std::uint64_t expected_size, BspatchSink& sink, Counter& memory) {
  Header h{};
  if (auto st = read_header(d, delta_size, expected_size, h); !st.ok) return st;
  Streams s{Block(memory), AheadBlock(memory), AheadBlock(memory), Output(sink, memory), old, old_size};
  const std::size_t ctrl_at = header_size;
  const std::size_t diff_at = ctrl_at + static_cast<std::size_t>(h.ctrl_len);
  const std::size_t extra_at = diff_at + static_cast<std::size_t>(h.diff_len);
  if (!s.ctrl.open(d + ctrl_at, static_cast<std::size_t>(h.ctrl_len)) ||
      !s.diff.open(d + diff_at, static_cast<std::size_t>(h.diff_len), h.new_size) ||
      !s.extra.open(d + extra_at, delta_size - extra_at, h.new_size))
    return fail(BspatchErrorKind::OutOfMemory, "no memory for a decoder");
  if (!s.out.open(h.new_size)) return fail(BspatchErrorKind::OutOfMemory, "no memory for the output buffer");
  // Both from the start, so that the first bytes of either are not waited for.
  if (h.new_size > 0) {
    if (auto st = s.diff.start(); !st.ok) return st;
    if (auto st = s.extra.start(); !st.ok) return st;
  }
  return run(s, h);
}

}  // namespace

BspatchStatus bspatch_core(const std::byte* old, std::size_t old_size, const std::byte* delta, std::size_t delta_size,
                           std::uint64_t expected_size, BspatchSink& sink, BspatchMemory* memory) {
  Counter counted;
  // The streams, their threads and their decoders are all gone when apply
  // returns, so the count is final here.
  const BspatchStatus status =
      apply(reinterpret_cast<const unsigned char*>(old), old_size, reinterpret_cast<const unsigned char*>(delta),
            delta_size, expected_size, sink, counted);
  if (memory != nullptr) {
    memory->peak = std::max(memory->peak, memory->held + counted.peak());
    memory->held += counted.held();
  }
  return status;
}

}  // namespace orvo::launcher
