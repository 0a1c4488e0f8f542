#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "orvo/proto/udp_socket.h"

namespace orvo::proto {

inline constexpr std::size_t probe_size = 16;
using Probe = std::array<unsigned char, probe_size>;

// "ORVOPING" and then the number, little-endian.
Probe make_probe(std::uint64_t number);

// The element at n / 2 of the sorted times; none for no times.
std::optional<std::chrono::nanoseconds> median_round_trip(std::vector<std::chrono::nanoseconds> times);

// Sends probe number base + index once and waits up to `timeout` from the
// send for the peer to send it back unchanged; other datagrams are dropped.
std::optional<std::chrono::nanoseconds> ping_once(UdpSocket& socket, std::uint64_t base,
                                                  std::chrono::nanoseconds timeout, std::uint32_t index);

// ping_once for the indexes 0 to count - 1 in turn; the answered probes'
// times in probe order.
std::vector<std::chrono::nanoseconds> collect_pings(UdpSocket& socket, std::uint64_t base,
                                                    std::chrono::nanoseconds timeout, std::uint32_t count);

// The median round-trip time to the UDP echo at "host:port", or none when
// the address is unusable, a socket call fails or no probe is answered.
// Blocks for at most the resolution plus count times the time-out.
std::optional<std::chrono::nanoseconds> ping(std::string_view address, std::uint64_t base, std::uint32_t count,
                                             std::chrono::nanoseconds timeout);

}  // namespace orvo::proto
