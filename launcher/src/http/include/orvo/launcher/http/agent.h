#pragma once
// The HTTP transport of the launcher (libcurl underneath): a root store, an
// agent with its time-outs, and the answer it gives once the head arrived.
// Error statuses come back as answers, never as failures.

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/errors/http_failure.h"
#include "orvo/launcher/patch_source/patch_source.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvo::launcher {

// The certificates a connection trusts: the operating system's store, or
// exactly the certificates of some PEM text. Immutable, shared by agents.
class RootStore;
class HandlePool;

// No bytes: the operating system's trust store. Bytes: exactly the
// certificates found in them (keys, other blocks and broken blocks are
// skipped), or NoTrust when there is none.
Result<std::shared_ptr<const RootStore>> realm_root_store(std::optional<std::string_view> pem);

// A body that trickles (one byte every few seconds) never stalls, so beside
// the stall time-out a body must bring at least this many bytes in any window
// of this length, or it fails the same way ("body data reading stalled: under
// 1 KB/s for 60 s"). Only time spent waiting for the body counts.
inline constexpr std::uint64_t body_low_speed_bytes = 1024;
inline constexpr std::chrono::milliseconds body_low_speed_window{60'000};

struct LowSpeedLimit {
  std::uint64_t bytes = body_low_speed_bytes;
  std::chrono::milliseconds window = body_low_speed_window;
};

struct AgentOptions {
  std::optional<std::chrono::milliseconds> whole;    // the whole exchange, body included
  std::optional<std::chrono::milliseconds> connect;  // name look-up, TCP and TLS
  std::optional<std::chrono::milliseconds> head;     // from sending the request to the answer's head
  // A body that sends no byte for this long fails: a streamed body's reader
  // with an I/O error of kind timed out ("body data reading stalled"), a
  // buffered one with the body-stalled failure.
  std::optional<std::chrono::milliseconds> stall;
  // Fewer bytes than this in any such window: the same failure as a stall.
  std::optional<LowSpeedLimit> low_speed;
  std::optional<std::string> user_agent;  // none: no User-Agent header at all
  // Set: the whole body is read before the answer is given, failing with
  // "body too large" above this many bytes. None: the body streams.
  std::optional<std::uint64_t> buffer_limit;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Asks every cache on the way to fetch the answer again from the server (or
// have it confirmed there) rather than hand out a copy it kept: for lists,
// which change under the same name; files never do.
inline constexpr std::string_view revalidate_header = "Cache-Control: no-cache";

struct Answer {
  std::uint16_t status = 0;
  HeaderList headers;  // the final response's, in the order received
  std::unique_ptr<BodyReader> body;
  // The proxy the answer came through (HOST:PORT, never its user or
  // password); empty when it came direct.
  std::string via = {};

  // The first header of that name (ASCII letter case ignored).
  std::optional<std::string_view> header(std::string_view name) const;
  // An answer whose body is already in memory (API answers, tests).
  static Answer in_memory(std::uint16_t status, std::string body, HeaderList headers = {});
};

// One request per call; safe to use from several threads at once. A streamed
// body keeps its connection until it is read to the end or dropped. Copies
// of an agent share its idle connections, which later requests reuse.
class Agent {
 public:
  Agent(std::shared_ptr<const RootStore> roots, AgentOptions options);

  // `headers` are whole header lines ("Range: bytes=100-").
  std::expected<Answer, HttpFailure> get(std::string_view url, std::span<const std::string> headers = {}) const;
  std::expected<Answer, HttpFailure> post(std::string_view url, std::string_view body,
                                          std::span<const std::string> headers = {}) const;

  const AgentOptions& options() const { return options_; }

 private:
  std::expected<Answer, HttpFailure> send(std::string_view url, const std::string_view* body,
                                          std::span<const std::string> headers) const;
  std::shared_ptr<const RootStore> roots_;
  AgentOptions options_;
  std::shared_ptr<HandlePool> pool_;
};

}  // namespace orvo::launcher
