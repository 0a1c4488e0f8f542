// ping_all_realms: the pings overlap, keep the list's order, and never run
// more than the limit at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "orvo/test/udp_echo.h"
#include "orvo/window/core/check.h"

namespace orvo::window {
namespace {

using namespace std::chrono_literals;

// Builds a realm entry named "Realm <id>"; a `ping` of nullopt gives the entry no address to
// probe.
proto::Listing listing(std::int32_t id, std::optional<std::string> ping) {
  proto::Listing made;
  made.id = id;
  made.name = "Realm " + std::to_string(id);
  made.ping = std::move(ping);
  return made;
}

// Each echo holds its answers until every echo of the group has had a probe
// (at most 5 s): a ping that waited for another to end would lose its answer.
struct Rendezvous {
  std::mutex mutex;
  std::condition_variable all_probed;
  std::set<int> probed;
  std::size_t members = 0;

  // The script records this echo's id, wakes the other waiting echoes, then blocks until `members`
  // distinct ids have probed. After that it sends the datagram back unchanged. Because `probed` is
  // a set, a repeated probe from the same echo is not counted twice.
  orvo::testing::UdpEchoScript member(int id) {
    return [this, id](std::size_t, std::span<const unsigned char> datagram) {
      std::unique_lock lock(mutex);
      probed.insert(id);
      all_probed.notify_all();
      all_probed.wait_for(lock, 5s, [this] { return probed.size() == members; });
      return std::vector<orvo::testing::Datagram>{orvo::testing::Datagram(datagram.begin(), datagram.end())};
    };
  }
};

TEST(PingAllRealms, PingsOverlapAndKeepTheListsOrder) {
  Rendezvous rendezvous;
  // Set before any echo starts, since the wait predicate compares against it.
  rendezvous.members = 3;
  std::vector<std::unique_ptr<orvo::testing::UdpEcho>> echoes;
  for (int i = 0; i < 3; ++i) {
    echoes.push_back(orvo::testing::UdpEcho::start(rendezvous.member(i)));
    ASSERT_NE(echoes.back(), nullptr);
  }
  auto quiet = orvo::testing::UdpEcho::start(orvo::testing::silent());
  ASSERT_NE(quiet, nullptr);
  // Entry 2 has no address and entry 4 goes to an echo that never answers. Both should come back
  // empty, so each result must sit at its listing's position.
  const std::vector<proto::Listing> listings{listing(1, echoes[0]->address()), listing(2, std::nullopt),
                                             listing(3, echoes[1]->address()), listing(4, quiet->address()),
                                             listing(5, echoes[2]->address())};
  const auto round_trips = ping_all_realms(listings);
  ASSERT_EQ(round_trips.size(), 5u);
  EXPECT_TRUE(round_trips[0]);
  EXPECT_FALSE(round_trips[1]);
  EXPECT_TRUE(round_trips[2]);
  EXPECT_FALSE(round_trips[3]);
  EXPECT_TRUE(round_trips[4]);
}

TEST(PingAllRealms, AtMostTheLimitAtOnceInOrder) {
  std::mutex mutex;
  std::condition_variable full;
  std::size_t in_flight = 0, most = 0, calls = 0;
  // The first 64 calls wait until all 64 have come; the rest return at once.
  const PingFn ping = [&](std::string_view address) -> std::optional<std::chrono::nanoseconds> {
    {
      std::unique_lock lock(mutex);
      ++in_flight;
      most = std::max(most, in_flight);
      // With a limit below 64, the first calls would sit out the 5 s wait and `most` would stay
      // under 64. With a limit above 64, later calls could push `most` past it.
      if (++calls <= 64) {
        full.notify_all();
        full.wait_for(lock, 5s, [&] { return calls >= 64; });
      }
      --in_flight;
    }
    // The address is the listing's index as text, so "7" comes back as 7 ms and proves which
    // listing each result came from.
    return std::chrono::milliseconds(std::stoi(std::string(address)));
  };
  std::vector<proto::Listing> listings;
  for (int i = 0; i < 200; ++i) listings.push_back(listing(i, std::to_string(i)));
  const auto round_trips = ping_all_realms(listings, ping);
  ASSERT_EQ(round_trips.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(round_trips[static_cast<std::size_t>(i)], std::chrono::milliseconds(i));
  EXPECT_EQ(most, 64u);
  EXPECT_EQ(calls, 200u);
}

TEST(PingAllRealms, NoListingsNoThreads) {
  // An empty list must give an empty result without ever calling the ping function.
  EXPECT_TRUE(ping_all_realms({}, [](std::string_view) { return std::optional<std::chrono::nanoseconds>(); }).empty());
}

}  // namespace
}  // namespace orvo::window
