/*
 * Wraps an Agent for the Proton download. create builds the trust roots from the given PEM or the
 * system store and sets the time limits and User-Agent. get_stream refuses addresses that are not
 * https and answers outside 2xx before handing out the body. get_text reads that body to its end,
 * capped in size and checked as UTF-8. Every failure becomes an Http error charged to the code
 * host.
 */
#include "orvo/launcher/proton/release_client.h"

#include "orvo/base/utf8.h"

#include <array>
#include <cstddef>
#include <system_error>

namespace orvo::launcher {
namespace {

// Proton's builds come from the code host, whatever fails on the way.
LauncherError http_error(HttpFailure failure) {
  return LauncherError(LauncherError::Http{std::move(failure), Service::CodeHost});
}

// Only "https://" exactly: the transport keeps redirects https-only for such
// addresses, and a first address of another scheme never goes out.
bool is_https(std::string_view url) { return url.starts_with("https://"); }

}  // namespace

Result<ReleaseClient> ReleaseClient::create(const ReleaseClientOptions& options) {
  std::optional<std::string_view> pem;
  // An unset ca_pem stays none, which the options define as the system trust store.
  if (options.ca_pem) pem = *options.ca_pem;
  auto roots = realm_root_store(pem);
  if (!roots) return std::unexpected(http_error(HttpFailure::of(HttpFailureKind::Pem, "no certificate found")));
  AgentOptions agent;
  agent.connect = options.connect;
  agent.head = options.head;
  agent.stall = options.stall;
  agent.low_speed = options.low_speed;
  agent.user_agent = std::string(release_user_agent);
  return ReleaseClient(Agent(std::move(*roots), std::move(agent)));
}

Result<std::unique_ptr<BodyReader>> ReleaseClient::get_stream(std::string_view url) const {
  if (!is_https(url))
    return std::unexpected(http_error(HttpFailure::of(HttpFailureKind::BadAddress, std::string(url))));
  auto answer = agent_.get(url);
  if (!answer) return std::unexpected(http_error(std::move(answer.error())));
  // Any status outside 200..299 is refused; a 404 gives "... returned error: 404".
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(http_error(HttpFailure::of(
        HttpFailureKind::Other,
        "HTTP response code said error: The requested URL returned error: " + std::to_string(answer->status))));
  }
  return std::move(answer->body);
}

Result<std::string> ReleaseClient::get_text(std::string_view url) const {
  auto body = get_stream(url);
  if (!body) return std::unexpected(std::move(body.error()));
  std::string text;
  std::array<std::byte, 65536> chunk{};
  for (;;) {
    auto n = (*body)->read(chunk);
    if (!n) {
      // The transport reports a stalled body as a timed-out read.
      if (n.error().code == std::make_error_code(std::errc::timed_out))
        return std::unexpected(http_error(HttpFailure::of(HttpFailureKind::BodyStalled)));
      return std::unexpected(http_error(HttpFailure::io_failure(std::move(n.error()))));
    }
    if (*n == 0) break;
    // The size is checked before appending, so the text never exceeds the limit: a body of exactly
    // 16 MiB passes, and one byte more fails.
    if (text.size() + *n > release_text_limit)
      return std::unexpected(http_error(HttpFailure::body_too_large(release_text_limit)));
    text.append(reinterpret_cast<const char*>(chunk.data()), *n);
  }
  // UTF-8 is checked on the whole text, so a code point split across two chunks is not mistaken
  // for a fault.
  if (!base::is_valid_utf8(text))
    return std::unexpected(http_error(HttpFailure::of(HttpFailureKind::Protocol, "the body is not UTF-8 text")));
  return text;
}

}  // namespace orvo::launcher
