// ping_realm over real loopback sockets, with the log capture.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "orvo/launcher/ping/realm_ping.h"
#include "orvo/log/log.h"
#include "orvo/test/log_capture.h"
#include "orvo/test/udp_echo.h"

namespace orvo::launcher {
namespace {

constexpr std::string_view ping_target = "orvo_launcher::ping";

TEST(PingRealm, AnAnsweringEchoGivesATimeAndNoEvent) {
  orvo::testing::LogCapture capture;
  auto echo = orvo::testing::UdpEcho::start();
  ASSERT_NE(echo, nullptr);
  const auto round_trip = ping_realm(echo->address());
  ASSERT_TRUE(round_trip.has_value());
  EXPECT_GE(round_trip->count(), 0);
  EXPECT_EQ(capture.size(), 0u);
  ASSERT_TRUE(echo->sync());
  // Three probes of one base number, each echoed.
  EXPECT_EQ(echo->received().size(), 3u);
}

// Realms are pinged all at once, one thread each: every call has its own
// socket and its own random base number, so no probe is shared.
TEST(PingRealm, CallsOnManyThreadsShareNothing) {
  auto echo = orvo::testing::UdpEcho::start();
  ASSERT_NE(echo, nullptr);
  constexpr std::size_t calls = 4;
  std::vector<std::optional<std::chrono::nanoseconds>> times(calls);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < calls; ++i) threads.emplace_back([&, i] { times[i] = ping_realm(echo->address()); });
  }
  for (const auto& time : times) EXPECT_TRUE(time.has_value());
  ASSERT_TRUE(echo->sync());
  std::set<std::uint64_t> numbers;
  for (const orvo::testing::Datagram& datagram : echo->received()) {
    ASSERT_EQ(datagram.size(), 16u);
    std::uint64_t number = 0;
    for (std::size_t b = 0; b < 8; ++b) number |= static_cast<std::uint64_t>(datagram[8 + b]) << (8 * b);
    numbers.insert(number);
  }
  EXPECT_EQ(numbers.size(), calls * 3);
}

std::string closed_udp_address() {
  auto echo = orvo::testing::UdpEcho::start(orvo::testing::silent());
  if (!echo) return {};
  return echo->address();  // the socket closes with the fixture
}

TEST(PingRealm, EveryUnansweredPingGivesOneDebugEvent) {
  const std::string closed = closed_udp_address();
  ASSERT_FALSE(closed.empty());
  for (const std::string& address : {closed, std::string("no-port"), std::string("host.invalid:9")}) {
    SCOPED_TRACE(address);
    orvo::testing::LogCapture capture;
    EXPECT_FALSE(ping_realm(address).has_value());
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, log::Level::Debug);
    EXPECT_EQ(events[0].target, ping_target);
    EXPECT_EQ(events[0].message, "ping " + address + ": no answer");
  }
}

}  // namespace
}  // namespace orvo::launcher
