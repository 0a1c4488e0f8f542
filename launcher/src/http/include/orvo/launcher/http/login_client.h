#pragma once
// The client of one realm's login service and patch server. A cheap,
// copyable handle on immutable state: copies share the root store, and every
// operation may run on several threads at once.

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/http/agent.h"
#include "orvo/launcher/patch_source/patch_source.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::config {
class ValidConfig;
}

namespace orvo::launcher {

// The client's time-outs. Only tests change them.
struct ClientOptions {
  std::chrono::milliseconds api_whole{60'000};                          // an API exchange, body included
  std::chrono::milliseconds download_connect{30'000};                   // a download's connection, TLS included
  std::chrono::milliseconds download_head{60'000};                      // a download's answer head after the request
  std::chrono::milliseconds download_stall{body_stall_seconds * 1000};  // a download body that sends no byte
  LowSpeedLimit download_low_speed{};                                   // a download body that trickles
};

// The largest answer body read into memory.
inline constexpr std::uint64_t answer_body_limit = 67'108'864;

// An answer's body, or the error its status and body mean; `service` is the
// one that was asked, which the error's text names.
Result<std::string> check_response(Answer answer, Service service = Service::Login);

// The longest message a refusal that is not the service's own record keeps.
inline constexpr std::size_t refusal_message_limit = 200;

// The message of a refusal whose body is not the service's JSON record: a
// player reads it, so it is never markup nor a page. An HTML body (by its
// Content-Type, or a first character "<") gives the status's reason phrase;
// any other body its first line, without control or bidirectional
// characters, cut to refusal_message_limit code points with "…".
std::string refusal_message(std::uint16_t status, std::optional<std::string_view> content_type, std::string_view body);

// A patch-server path as it goes into a URL: every byte but the RFC 3986
// unreserved characters and "/" becomes %XX.
std::string percent_encode_path(std::string_view path);

class LoginClient final : public PatchSource {
 public:
  // Fails only with NoTrust (PEM bytes without a certificate), before any
  // request. tls.public_roots true ignores the bytes.
  static Result<LoginClient> create(const config::ValidConfig& config, std::optional<std::string_view> pem,
                                    ClientOptions options = {});

  // Ends with "/".
  const std::string& api_base() const;
  const std::string& patch_base() const;

  // POSTs the object's compact JSON to api_base + path (leading "/" dropped),
  // or to path itself when it is an absolute http(s) address.
  Result<std::string> post_json(std::string_view path_or_url, const nlohmann::ordered_json& object) const;

  // A GET on the API agent (the realm list), through check_response.
  Result<std::string> get_api(std::string_view url) const;

  // The agent of API requests (whole exchange limited, body read whole).
  const Agent& api_agent() const;

  Result<Download> download(std::string_view path, std::uint64_t offset) const override;

 private:
  struct State;
  explicit LoginClient(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

}  // namespace orvo::launcher
