/*
 * Pings one realm. A 64-bit base comes from getrandom, or else from the wall clock, and is handed
 * with three probes and a one-second timeout to proto::ping; a DEBUG event is logged when nothing
 * answers.
 */
#include "orvo/launcher/ping/realm_ping.h"

#include "log_targets.h"

#include "orvo/log/log.h"
#include "orvo/proto/ping.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

#include <sys/random.h>

namespace orvo::launcher {

namespace {

constexpr std::uint32_t probe_count = 3;
constexpr std::chrono::seconds probe_timeout{1};

std::optional<std::uint64_t> random_number() {
  unsigned char bytes[8];
  // An error or fewer than eight bytes counts as no number, and ping_realm then takes the clock's
  // value.
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
  std::uint64_t number = 0;
  std::memcpy(&number, bytes, sizeof number);
  return number;
}

// The wall clock's nanoseconds since the epoch, kept to 64 bits; 0 before it.
std::uint64_t clock_number() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return nanoseconds < 0 ? 0 : static_cast<std::uint64_t>(nanoseconds);
}

}  // namespace

std::optional<std::chrono::nanoseconds> ping_realm(std::string_view address) {
  const auto random = random_number();
  const std::uint64_t base = random ? *random : clock_number();
  auto round_trip = proto::ping(address, base, probe_count, probe_timeout);
  if (!round_trip) ORVO_DEBUG(ping_target, "ping {}: no answer", address);
  return round_trip;
}

}  // namespace orvo::launcher
