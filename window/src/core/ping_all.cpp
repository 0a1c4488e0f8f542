// The realm pings of one check, all at once.

#include <algorithm>
#include <atomic>
#include <thread>

#include "orvo/window/core/check.h"

namespace orvo::window {

std::vector<std::optional<std::chrono::nanoseconds>> ping_all_realms(const std::vector<proto::Listing>& listings,
                                                                     const PingFn& ping, std::size_t most_at_once) {
  std::vector<std::optional<std::chrono::nanoseconds>> round_trips(listings.size());
  std::atomic<std::size_t> next{0};
  // Each thread takes the next listing until none is left; each result goes to
  // its listing's place, so the order is the list's.
  auto worker = [&] {
    for (std::size_t i = next.fetch_add(1); i < listings.size(); i = next.fetch_add(1)) {
      if (listings[i].ping) round_trips[i] = ping(*listings[i].ping);
    }
  };
  {
    // A thread that cannot start throws here; the ones already started are
    // joined on the way out and the job's wrapper takes the fatal path.
    std::vector<std::jthread> threads;
    const std::size_t count = std::min(listings.size(), std::max<std::size_t>(most_at_once, 1));
    threads.reserve(count);
    for (std::size_t t = 0; t < count; ++t) threads.emplace_back(worker);
  }
  return round_trips;
}

}  // namespace orvo::window
