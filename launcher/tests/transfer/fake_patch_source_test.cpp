// The fixture's own contract, which the installation suites rely on.
#include "orvo/test/fake_patch_source.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "orvo/launcher/transfer/download.h"

namespace orvo::testing {
namespace {

using launcher::LauncherError;

// Reads the whole body with no size cap and turns a read error into its text in angle brackets, so
// a broken body shows up as a mismatched string in the expectation rather than as a failed test
// step.
std::string body_text(launcher::Download& d) {
  auto bytes = launcher::read_to_end(*d.body, UINT64_MAX);
  if (!bytes) return "<" + bytes.error().text + ">";
  return {reinterpret_cast<const char*>(bytes->data()), bytes->size()};
}

TEST(FakePatchSource, ServesRangesAndMisbehavesOnRequest) {
  FakePatchSource source;
  source.serve("a", "0123456789");
  auto d = source.download("a", 4);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->start, 4u);
  EXPECT_EQ(body_text(*d), "456789");

  auto past = source.download("a", 10);
  ASSERT_FALSE(past.has_value());
  EXPECT_TRUE(std::holds_alternative<LauncherError::Refused>(past.error()));

  source.ignore_range("a");
  d = source.download("a", 4);
  EXPECT_EQ(d->start, 0u);
  EXPECT_EQ(body_text(*d), "0123456789");

  // The trailing 1 limits the break to one call: the next download yields 3 bytes and then a read
  // error, and the download after that is whole again.
  source.break_after("a", 3, 1);
  d = source.download("a", 0);
  std::array<std::byte, 64> buf{};
  EXPECT_EQ(d->body->read(buf).value(), 3u);
  EXPECT_FALSE(d->body->read(buf).has_value());
  d = source.download("a", 0);  // only the next call broke
  EXPECT_EQ(body_text(*d), "0123456789");

  source.end_after("a", 5);
  source.send_extra("a", "XY");
  d = source.download("a", 0);
  EXPECT_EQ(body_text(*d), "01234");

  auto missing = source.download("b", 0);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(std::get<LauncherError::Missing>(missing.error()).path, "b");
  EXPECT_EQ(source.requests().size(), 7u);
  // Worked sum: 6 bytes from offset 4, then 10 with the range ignored, then 3 before the break,
  // then 10, then 5 cut by end_after. The refused and missing requests add nothing, and the extra
  // "XY" is never read.
  EXPECT_EQ(source.bytes_delivered("a"), 6u + 10 + 3 + 10 + 5);
}

TEST(FakePatchSource, HoldsCallsAndCountsThoseInFlight) {
  FakePatchSource source;
  source.serve("a", "x");
  source.hold();
  std::vector<std::jthread> callers;
  for (int i = 0; i < 3; ++i) callers.emplace_back([&] { auto d = source.download("a", 0); });
  // Blocks until all three threads have reached the held source, so in_flight is read while every
  // call is parked.
  source.wait_for_requests(3);
  EXPECT_EQ(source.in_flight(), 3);
  source.release();
  // Clearing the vector joins each jthread, so every download has returned before in_flight is
  // read again.
  callers.clear();  // joins
  EXPECT_EQ(source.in_flight(), 0);
  EXPECT_EQ(source.peak_in_flight(), 3);
}

}  // namespace
}  // namespace orvo::testing
