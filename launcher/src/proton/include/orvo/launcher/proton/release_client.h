#pragma once
// The small HTTPS client of the Proton download: every request and every
// redirect is https only and carries "User-Agent: OrvoLauncher". Trust is the
// system store unless the caller names its own CA (tests).

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/http/agent.h"
#include "orvo/launcher/patch_source/patch_source.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvo::launcher {

inline constexpr std::string_view release_user_agent = "OrvoLauncher";
// Release answers and checksum files are small; anything above this is refused.
inline constexpr std::uint64_t release_text_limit = std::uint64_t{16} * 1024 * 1024;

struct ReleaseClientOptions {
  std::optional<std::string> ca_pem;  // none: the system trust store
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds head{60'000};   // from the request to the answer's head
  std::chrono::milliseconds stall{60'000};  // a body that sends no byte for this long fails
  LowSpeedLimit low_speed{};                // a body that trickles fails the same way
};

class ReleaseClient {
 public:
  // Fails with Http when the CA text holds no certificate.
  static Result<ReleaseClient> create(const ReleaseClientOptions& options);

  // The whole body as UTF-8 text. Every failure is Http: an address that is
  // not https, transport, a status other than 2xx, a body that breaks, stalls,
  // exceeds release_text_limit or is not UTF-8.
  Result<std::string> get_text(std::string_view url) const;

  // The body as a stream once a 2xx head arrived (failures up to there: Http).
  // Reading it fails with the body's IoError.
  Result<std::unique_ptr<BodyReader>> get_stream(std::string_view url) const;

 private:
  explicit ReleaseClient(Agent agent) : agent_(std::move(agent)) {}
  Agent agent_;
};

}  // namespace orvo::launcher
