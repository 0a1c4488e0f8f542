#include "orvo/launcher/bspatch/bspatch.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bsdiff_writer.h"
#include "seeded_bytes.h"

extern char** environ;

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;
using testing::assemble;
using testing::bzip2;
using testing::ctrl_bytes;
using testing::DeltaParts;
using testing::make_delta;
using testing::seeded_bytes;
using testing::Triple;
using Kind = BspatchErrorKind;

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t sign = std::uint64_t{1} << 63;

std::span<const std::byte> bytes_of(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

// Keeps what the applier hands over, and the largest piece.
struct StringSink : BspatchSink {
  std::string bytes;
  std::size_t largest = 0;
  bool put(const std::byte* data, std::size_t size) override {
    bytes.append(reinterpret_cast<const char*>(data), size);
    largest = std::max(largest, size);
    return true;
  }
};

// What the applier may hold, whatever the files' sizes: its output buffer
// and three bzip2 decoders (under 3.7 MB each at block size 9).
constexpr std::size_t fixed_memory = bspatch_buffer_size + 3 * (std::size_t{4} << 20);

// The applier's result as text; every call checks that the applier's own
// memory stayed within its fixed share and that all of it was given back.
std::expected<std::string, BspatchError> apply(std::string_view old, std::string_view delta, std::uint64_t expected,
                                               BspatchMemory* seen = nullptr) {
  StringSink sink;
  BspatchMemory memory;
  auto r = apply_bsdiff(bytes_of(old), bytes_of(delta), expected, sink, &memory);
  EXPECT_LE(memory.peak, fixed_memory);
  EXPECT_EQ(memory.held, 0u);
  EXPECT_LE(sink.largest, bspatch_buffer_size);
  if (seen != nullptr) *seen = memory;
  if (!r) return std::unexpected(r.error());
  return std::move(sink.bytes);
}

std::string read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_whole(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a program found on PATH, without a shell; its exit status.
int run_tool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_debian_tools() { return fs::exists("/usr/bin/bsdiff") && fs::exists("/usr/bin/bspatch"); }

// Debian's bspatch applied to old and delta; its output.
std::string debian_bspatch(const fs::path& dir, std::string_view name, std::string_view old, std::string_view delta) {
  const std::string stem = std::string(name) + "." + std::to_string(getpid());
  const fs::path o = dir / (stem + ".bp-old");
  const fs::path d = dir / (stem + ".bp-delta");
  const fs::path n = dir / (stem + ".bp-new");
  write_whole(o, old);
  write_whole(d, delta);
  fs::remove(n);
  EXPECT_EQ(run_tool({"bspatch", o.string(), n.string(), d.string()}), 0) << name;
  std::string out = read_whole(n);
  fs::remove(o);
  fs::remove(d);
  fs::remove(n);
  return out;
}

// Where pairs and Debian's deltas are cached between runs (bsdiff is slow).
fs::path cache_dir() {
  const fs::path dir = fs::path(ORVO_BSDIFF_CACHE);
  fs::create_directories(dir);
  return dir;
}

// Written beside its final name, then renamed: test processes run in
// parallel and share the cache.
void publish(const fs::path& p, std::string_view bytes) {
  const fs::path side = p.string() + "." + std::to_string(getpid());
  write_whole(side, bytes);
  fs::rename(side, p);
}

// Debian's bsdiff delta for the pair, made once and kept beside the pair.
std::string debian_delta(std::string_view name, std::string_view old, std::string_view neu) {
  const fs::path dir = cache_dir();
  const fs::path o = dir / (std::string(name) + ".old");
  const fs::path n = dir / (std::string(name) + ".new");
  const fs::path d = dir / (std::string(name) + ".delta");
  if (fs::exists(d) && read_whole(o) == old && read_whole(n) == neu) return read_whole(d);
  publish(o, old);
  publish(n, neu);
  const fs::path side = d.string() + "." + std::to_string(getpid());
  EXPECT_EQ(run_tool({"bsdiff", o.string(), n.string(), side.string()}), 0) << name;
  const std::string delta = read_whole(side);
  fs::rename(side, d);
  return delta;
}

struct Pair {
  std::string name;
  std::string old;
  std::string neu;
};

// Flips a few scattered bytes.
std::string with_changes(std::string s, std::size_t every) {
  for (std::size_t i = every / 2; i < s.size(); i += every) s[i] = static_cast<char>(s[i] ^ 0x5a);
  return s;
}

std::vector<Pair> pairs() {
  const std::string base = seeded_bytes("bspatch-base", 1 << 20);
  std::string edited = base.substr(0, 100'000) + seeded_bytes("insert-1", 3'000) + base.substr(100'000, 300'000) +
                       base.substr(420'000, 400'000) + seeded_bytes("insert-2", 20'000) + base.substr(850'000);
  edited = with_changes(std::move(edited), 65'537);
  return {
      {"random", seeded_bytes("random-old", 256 << 10), seeded_bytes("random-new", 200 << 10)},
      {"few-bytes", base, with_changes(base, 50'000)},
      {"insert-delete", base, edited},
      {"identical", base.substr(0, 300'000), base.substr(0, 300'000)},
      {"old-larger", base, with_changes(base.substr(200'000, 150'000), 10'000)},
      {"new-larger", base.substr(0, 100'000), base.substr(0, 100'000) + seeded_bytes("tail", 400'000)},
  };
}

TEST(ApplyBsdiff, MatchesDebianBspatchOnRealDeltas) {
  if (!have_debian_tools()) GTEST_SKIP() << "bsdiff/bspatch not installed (scripts/setup installs them)";
  for (const Pair& p : pairs()) {
    SCOPED_TRACE(p.name);
    const std::string delta = debian_delta(p.name, p.old, p.neu);
    ASSERT_GE(delta.size(), 32u);
    const auto ours = apply(p.old, delta, p.neu.size());
    ASSERT_TRUE(ours.has_value()) << ours.error().text;
    EXPECT_TRUE(*ours == p.neu);
    EXPECT_TRUE(*ours == debian_bspatch(cache_dir(), p.name, p.old, delta));
  }
}

// Debian's bsdiff refuses empty files, so these deltas are made by hand;
// Debian's bspatch still applies them, and so must we.
TEST(ApplyBsdiff, HandMadeDeltasFromAndToEmptyFiles) {
  struct Row {
    std::string name, old, neu, delta;
  };
  const std::string hello = "hello, world";
  const std::vector<Row> rows = {
      {"empty-old", "", hello, make_delta({{0, 12, 0}}, "", hello, 12)},
      {"empty-new", hello, "", make_delta({}, "", "", 0)},
      {"empty-both", "", "", make_delta({}, "", "", 0)},
      // x reads old bytes before and past the old file: they add nothing.
      {"old-out-of-range", "ab", "\x01\x02\x03\x04",
       make_delta({{4, 0, 0}}, std::string("\x01\x02\x03\x04", 4), "", 4)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto ours = apply(r.old, r.delta, r.neu.size());
    ASSERT_TRUE(ours.has_value()) << ours.error().text;
    if (r.name != "old-out-of-range") {
      EXPECT_EQ(*ours, r.neu);
    }
    if (have_debian_tools()) {
      EXPECT_EQ(*ours, debian_bspatch(cache_dir(), r.name, r.old, r.delta));
    }
  }
}

TEST(ApplyBsdiff, AddsOldBytesAndSeeksBackwards) {
  // new = (old[0..3] + diff) , extra "XY", then seek back to 0 and reuse.
  const std::string old = "\x10\x20\x30\x40";
  const std::string diff = std::string("\x01\x01\x01\x00\x00", 5);
  const std::string delta = make_delta({{3, 2, -3}, {2, 0, 0}}, diff, "XY", 7);
  const auto r = apply(old, delta, 7);
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(*r, std::string("\x11\x21\x31XY\x10\x20", 7));
}

TEST(ApplyBsdiff, HandsTheNewFileOverInBufferSizedPieces) {
  // 600,000 bytes from one triple: two full buffers, then the rest.
  const std::string extra = seeded_bytes("pieces-extra", 600'000);
  struct Pieces : BspatchSink {
    std::vector<std::size_t> sizes;
    bool put(const std::byte*, std::size_t size) override {
      sizes.push_back(size);
      return true;
    }
  } pieces;
  const std::string delta = make_delta({{0, 600'000, 0}}, "", extra, 600'000);
  ASSERT_TRUE(apply_bsdiff({}, bytes_of(delta), 600'000, pieces));
  EXPECT_EQ(pieces.sizes,
            (std::vector<std::size_t>{bspatch_buffer_size, bspatch_buffer_size, 600'000 - 2 * bspatch_buffer_size}));
}

TEST(ApplyBsdiff, ASinkThatRefusesStopsIt) {
  struct Refusing : BspatchSink {
    int calls = 0;
    bool put(const std::byte*, std::size_t) override {
      ++calls;
      return false;
    }
  } refusing;
  const std::string extra = seeded_bytes("refusing-extra", 600'000);
  const std::string delta = make_delta({{0, 600'000, 0}}, "", extra, 600'000);
  BspatchMemory memory;
  const auto r = apply_bsdiff({}, bytes_of(delta), 600'000, refusing, &memory);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::SinkFailed);
  EXPECT_EQ(r.error().text, "the new file could not be written");
  EXPECT_EQ(refusing.calls, 1);
  EXPECT_EQ(memory.held, 0u);
}

// The diff and extra streams are decoded ahead on threads of their own, which
// brings two ways to fail that one thread never had: a stream stops while
// another is still decoding ahead, and the sink refuses while both are ahead
// of it. Each row's streams hold far more than the applier holds ahead, so
// the other threads are busy or waiting for room when the failure comes; the
// applier must still end them all and give back every byte (apply() checks).
TEST(ApplyBsdiff, FailsCleanlyWhileOtherStreamsDecodeAhead) {
  constexpr std::int64_t mib = 1 << 20;
  const std::string old = seeded_bytes("ahead-old", mib);
  const std::string diff = seeded_bytes("ahead-diff", mib);
  const std::string extra = seeded_bytes("ahead-extra", mib);
  std::string corrupt_diff = bzip2(diff);
  corrupt_diff[corrupt_diff.size() / 2] = static_cast<char>(corrupt_diff[corrupt_diff.size() / 2] ^ 0x20);
  const auto delta = [](const std::vector<Triple>& t, std::string_view d, std::string_view e, std::uint64_t n) {
    return make_delta(t, d, e, n);
  };
  struct Row {
    std::string name;
    std::string delta;
    std::uint64_t expected;
    Kind kind;
  };
  const std::vector<Row> rows = {
      {"extra ends early while diff decodes ahead", delta({{1000, 2, 0}, {mib - 1000, 0, 0}}, diff, "a", mib + 2),
       mib + 2, Kind::StreamEnded},
      {"diff ends early while extra decodes ahead", delta({{0, 1000, 0}, {2, mib - 1000, 0}}, "a", extra, mib + 2),
       mib + 2, Kind::StreamEnded},
      {"ctrl ends early while both decode ahead", delta({{1000, 1000, 0}}, diff, extra, 2 * mib), 2 * mib,
       Kind::StreamEnded},
      {"diff breaks midway while extra decodes ahead",
       assemble({.ctrl = bzip2(ctrl_bytes({{10, 10, 0}, {mib - 10, mib - 10, 0}})),
                 .diff = corrupt_diff,
                 .extra = bzip2(extra),
                 .new_size = 2 * mib}),
       2 * mib, Kind::StreamCorrupt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto r = apply(old, row.delta, row.expected);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, row.kind) << r.error().text;
  }

  // A sink that refuses its second piece, while a 2 MiB file's streams are
  // decoded ahead of it.
  struct RefusesSecond : BspatchSink {
    int calls = 0;
    bool put(const std::byte*, std::size_t) override { return ++calls < 2; }
  } refusing;
  BspatchMemory memory;
  const std::string both = delta({{mib, mib, 0}}, diff, extra, 2 * mib);
  const auto r = apply_bsdiff(bytes_of(old), bytes_of(both), 2 * mib, refusing, &memory);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::SinkFailed);
  EXPECT_EQ(refusing.calls, 2);
  EXPECT_LE(memory.peak, fixed_memory);
  EXPECT_EQ(memory.held, 0u);
}

struct Hostile {
  std::string name;
  std::string delta;
  std::uint64_t expected;
  Kind kind;
};

std::vector<Hostile> hostile_rows() {
  const std::string one = bzip2(ctrl_bytes({{1, 0, 0}}));
  const std::string byte = bzip2("a");
  const std::string none = bzip2("");
  const auto delta = [](const std::vector<Triple>& t, std::string_view d, std::string_view e, std::uint64_t n) {
    return make_delta(t, d, e, n);
  };
  const std::string valid = assemble({.ctrl = one, .diff = byte, .extra = none, .new_size = 1});

  std::string flipped = valid;
  flipped[32 + one.size() / 2 + 4] = static_cast<char>(flipped[32 + one.size() / 2 + 4] ^ 0x40);
  std::string bad_bz_magic = valid;
  bad_bz_magic[32] = 'X';

  std::string spin_ctrl;
  const std::string step = ctrl_bytes({{0, 0, 1}});
  spin_ctrl.reserve(step.size() * 1'000'000);
  for (int i = 0; i < 1'000'000; ++i) spin_ctrl += step;

  std::string cut_ctrl = ctrl_bytes({{1, 0, 0}}).substr(0, 12);
  constexpr std::int64_t gib3 = std::int64_t{3} << 30;

  return {
      {"31 bytes", valid.substr(0, 31), 1, Kind::TooShort},
      {"empty", "", 0, Kind::TooShort},
      {"bad magic", assemble({.ctrl = one, .diff = byte, .extra = none, .new_size = 1, .magic = "BSDIFF41"}), 1,
       Kind::BadMagic},
      {"ctrl_len sign",
       assemble({.ctrl = one, .diff = byte, .extra = none, .new_size = 1, .ctrl_len = sign | one.size()}), 1,
       Kind::NegativeHeaderField},
      {"diff_len sign",
       assemble({.ctrl = one, .diff = byte, .extra = none, .new_size = 1, .diff_len = sign | byte.size()}), 1,
       Kind::NegativeHeaderField},
      {"new_size sign", assemble({.ctrl = one, .diff = byte, .extra = none, .new_size = sign | 1}), 1,
       Kind::NegativeHeaderField},
      {"blocks past end",
       assemble({.ctrl = one, .diff = byte, .extra = none, .new_size = 1, .ctrl_len = one.size() + 100}), 1,
       Kind::BlocksPastEnd},
      {"lengths sum overflows",
       assemble({.ctrl = one, .diff = byte, .extra = none, .new_size = 1, .ctrl_len = sign - 1, .diff_len = sign - 1}),
       1, Kind::BlocksPastEnd},
      {"ctrl_len near 2^63", assemble({.ctrl = one, .diff = byte, .extra = none, .new_size = 1, .ctrl_len = sign - 8}),
       1, Kind::BlocksPastEnd},
      {"new_size above", assemble({.ctrl = one, .diff = byte, .extra = none, .new_size = 2}), 1, Kind::SizeMismatch},
      {"new_size below", assemble({.ctrl = one, .diff = byte, .extra = none, .new_size = 0}), 1, Kind::SizeMismatch},
      // Refused before anything is allocated: under ASan an attempt aborts.
      {"new_size 2^62", assemble({.ctrl = one, .diff = byte, .extra = none, .new_size = std::uint64_t{1} << 62}), 1,
       Kind::SizeMismatch},
      {"x < 0", delta({{-1, 0, 0}}, "a", "", 1), 1, Kind::NegativeLength},
      {"y < 0", delta({{0, -1, 0}}, "", "a", 1), 1, Kind::NegativeLength},
      {"x past the output", delta({{2, 0, 0}}, "ab", "", 1), 1, Kind::PastOutput},
      {"y past the output after x", delta({{1, 1, 0}}, "a", "b", 1), 1, Kind::PastOutput},
      {"x huge", delta({{i64_max, 0, 0}}, "a", "", 1), 1, Kind::PastOutput},
      {"old position overflow by z", delta({{0, 0, i64_max}, {0, 0, i64_max}}, "", "", 1), 1,
       Kind::OldPositionOverflow},
      {"old position overflow by x", delta({{0, 0, i64_max}, {1, 0, 0}}, "a", "", 1), 1, Kind::OldPositionOverflow},
      {"ctrl cut mid-triple", assemble({.ctrl = bzip2(cut_ctrl), .diff = byte, .extra = none, .new_size = 1}), 1,
       Kind::StreamEnded},
      {"ctrl empty", delta({}, "", "", 1), 1, Kind::StreamEnded},
      {"diff ends early", delta({{2, 0, 0}}, "a", "", 2), 2, Kind::StreamEnded},
      {"extra ends early", delta({{0, 2, 0}}, "", "a", 2), 2, Kind::StreamEnded},
      {"ctrl block cut short", assemble({.ctrl = one.substr(0, 20), .diff = byte, .extra = none, .new_size = 1}), 1,
       Kind::StreamEnded},
      {"flipped byte in a block", flipped, 1, Kind::StreamCorrupt},
      {"wrong bzip2 magic", bad_bz_magic, 1, Kind::StreamCorrupt},
      {"diff not bzip2", assemble({.ctrl = one, .diff = "garbage!", .extra = none, .new_size = 1}), 1,
       Kind::StreamCorrupt},
      // A delta of some 150 bytes whose header and triples claim 3 GiB: it
      // fails when its blocks run dry, having held only the fixed buffer.
      {"header claims 3 GiB, diff holds 1 byte",
       assemble({.ctrl = bzip2(ctrl_bytes({{gib3, 0, 0}})), .diff = byte, .extra = none, .new_size = gib3}), gib3,
       Kind::StreamEnded},
      {"header claims 3 GiB, extra holds 1 byte",
       assemble({.ctrl = bzip2(ctrl_bytes({{0, gib3, 0}})), .diff = none, .extra = byte, .new_size = gib3}), gib3,
       Kind::StreamEnded},
      {"a million (0, 0, 1) triples",
       assemble({.ctrl = bzip2(spin_ctrl), .diff = none, .extra = none, .new_size = 1024}), 1024, Kind::TooManyTriples},
  };
}

TEST(ApplyBsdiff, RefusesEveryHostileDelta) {
  for (const Hostile& row : hostile_rows()) {
    SCOPED_TRACE(row.name);
    BspatchMemory memory;
    const auto r = apply("x", row.delta, row.expected, &memory);
    ASSERT_FALSE(r.has_value());
    // The applier's own count, not the time taken: whatever the header
    // claims, no more than the buffer and the decoders were ever held.
    EXPECT_LE(memory.peak, fixed_memory);
    EXPECT_EQ(r.error().kind, row.kind) << r.error().text;
    EXPECT_TRUE(r.error().text.starts_with("corrupt delta: ")) << r.error().text;
    if (row.kind == Kind::TooManyTriples) {
      EXPECT_EQ(r.error().text, "corrupt delta: too many triples");
    }
  }
}

// Seeded mutations of valid deltas: every result is an error or exactly the
// expected size, never a crash (ASan and UBSan watch the reads and writes).
TEST(ApplyBsdiff, SurvivesSeededMutations) {
  struct Valid {
    std::string old, delta;
    std::uint64_t size;
  };
  const std::string old = seeded_bytes("mutation-old", 4096);
  const std::string diff = seeded_bytes("mutation-diff", 3000);
  const std::string extra = seeded_bytes("mutation-extra", 500);
  std::vector<Valid> valid = {
      {old, make_delta({{1000, 100, 500}, {2000, 400, -3000}, {0, 0, 0}}, diff, extra, 3500), 3500},
      {old, make_delta({{3000, 0, 0}}, diff, "", 3000), 3000},
      {"", make_delta({{0, 500, 0}}, "", extra, 500), 500},
  };
  if (have_debian_tools()) {
    const Pair p = pairs()[0];
    valid.push_back({p.old, debian_delta(p.name, p.old, p.neu), p.neu.size()});
  }
  std::mt19937_64 rng(20261215);
  const std::uint64_t fields[] = {0, ~std::uint64_t{0}, sign - 1};
  int errors = 0;
  for (const Valid& v : valid) {
    ASSERT_TRUE(apply(v.old, v.delta, v.size).has_value());
    for (int round = 0; round < 400; ++round) {
      std::string m = v.delta;
      switch (rng() % 3) {
        case 0: {  // byte flips
          const int flips = 1 + static_cast<int>(rng() % 4);
          for (int i = 0; i < flips; ++i) {
            char& byte = m[rng() % m.size()];
            const auto flip = static_cast<unsigned char>(1 + rng() % 255);
            byte = static_cast<char>(static_cast<unsigned char>(byte) ^ flip);
          }
          break;
        }
        case 1:  // truncation
          m.resize(rng() % m.size());
          break;
        default: {  // a header field set to 0, -1 or 2^63 - 1
          const std::size_t at = 8 * (1 + rng() % 3);
          m.replace(at, 8, testing::bsdiff_raw(fields[rng() % 3]));
          break;
        }
      }
      const auto r = apply(v.old, m, v.size);
      if (r) {
        EXPECT_EQ(r->size(), v.size);
      } else {
        ++errors;
      }
    }
  }
  EXPECT_GT(errors, 0);
}

}  // namespace
}  // namespace orvo::launcher
