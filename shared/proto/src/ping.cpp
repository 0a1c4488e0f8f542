/*
 * Measures a UDP round trip. Numbered probes are sent one at a time over a connected socket, each
 * probe waits up to the timeout for an identical datagram to come back, and the median of the
 * answered probes is the result. Lost, late or mismatched replies only shrink the sample; an empty
 * sample gives nullopt.
 */
#include "orvo/proto/ping.h"

#include <algorithm>

namespace orvo::proto {

namespace {

// Larger than a probe, so a longer reply still arrives with a different length and fails the
// comparison.
constexpr std::size_t receive_buffer_size = 64;

bool is_answer(std::span<const unsigned char> received, const Probe& probe) {
  // The length must match as well as the bytes.
  return std::ranges::equal(received, probe);
}

}  // namespace

// Eight fixed bytes, then the number in little-endian order in bytes 8 to 15. For example, 258
// puts 02 01 followed by six zero bytes there.
Probe make_probe(std::uint64_t number) {
  Probe probe{'O', 'R', 'V', 'O', 'P', 'I', 'N', 'G'};
  for (std::size_t i = 0; i < 8; ++i) {
    probe[8 + i] = static_cast<unsigned char>((number >> (8 * i)) & 0xFFU);
  }
  return probe;
}

// Takes the sorted value at size/2, which is the upper middle for even counts: {1,2,3,4} gives 3.
std::optional<std::chrono::nanoseconds> median_round_trip(std::vector<std::chrono::nanoseconds> times) {
  if (times.empty()) {
    return std::nullopt;
  }
  std::ranges::sort(times);
  return times[times.size() / 2];
}

std::optional<std::chrono::nanoseconds> ping_once(UdpSocket& socket, std::uint64_t base,
                                                  std::chrono::nanoseconds timeout, std::uint32_t index) {
  using Clock = std::chrono::steady_clock;
  // Adding the index makes each probe distinct, so a late echo of an earlier probe fails is_answer
  // and is skipped while waiting continues.
  const Probe probe = make_probe(base + index);
  const Clock::time_point start = Clock::now();
  if (!socket.send(probe)) {
    return std::nullopt;
  }
  std::array<unsigned char, receive_buffer_size> buffer{};
  while (true) {
    // Compared before subtracting, so that no time-out, however far
    // below zero, overflows.
    const auto elapsed = Clock::now() - start;
    if (elapsed >= timeout) {
      return std::nullopt;
    }
    // The receive timeout is reset to the time still left before each receive, so stale replies
    // cannot extend the total wait.
    const auto left = timeout - elapsed;
    if (!socket.set_receive_timeout(std::chrono::duration_cast<std::chrono::nanoseconds>(left))) {
      return std::nullopt;
    }
    const auto received = socket.receive(buffer);
    if (!received) {
      // A receive cut short by a signal is retried; any other failure, including the timeout
      // expiring, ends this probe.
      if (received.error() == ReceiveFailure::Interrupted) {
        continue;
      }
      return std::nullopt;
    }
    if (is_answer(std::span(buffer).first(*received), probe)) {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    }
  }
}

std::vector<std::chrono::nanoseconds> collect_pings(UdpSocket& socket, std::uint64_t base,
                                                    std::chrono::nanoseconds timeout, std::uint32_t count) {
  std::vector<std::chrono::nanoseconds> times;
  // Unanswered probes are skipped, so the result may hold fewer than count times, or none.
  for (std::uint32_t index = 0; index < count; ++index) {
    if (const auto time = ping_once(socket, base, timeout, index)) {
      times.push_back(*time);
    }
  }
  return times;
}

std::optional<std::chrono::nanoseconds> ping(std::string_view address, std::uint64_t base, std::uint32_t count,
                                             std::chrono::nanoseconds timeout) {
  // An address that fails to split, resolve, bind or connect gives nullopt.
  auto socket = UdpSocket::connect_to(address);
  if (!socket) {
    return std::nullopt;
  }
  return median_round_trip(collect_pings(*socket, base, timeout, count));
}

}  // namespace orvo::proto
