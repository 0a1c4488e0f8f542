#include "orvo/launcher/login_client.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>

#include "http/curl_support.h"
#include "orvo/base/utf8.h"
#include "orvo/config/https_address.h"
#include "orvo/config/patch_base.h"
#include "orvo/config/valid_config.h"
#include "orvo/launcher/answers.h"

namespace orvo::launcher {

struct LoginClient::State {
  std::string api_base;
  std::string patch_base;
  Agent api_agent;
  Agent download_agent;
};

namespace {

LauncherError http_error(HttpFailure failure) { return LauncherError(LauncherError::Http{std::move(failure)}); }

// A body read failure as the transport's failure: a stalled body keeps its kind.
HttpFailure read_failure(IoError error) {
  if (error.code == std::errc::timed_out && error.text == body_stalled_text)
    return HttpFailure::of(HttpFailureKind::BodyStalled);
  if (error.code == std::errc::timed_out && error.text == body_too_slow_text)
    return HttpFailure::of(HttpFailureKind::BodyStalled, std::string(body_too_slow_detail));
  return HttpFailure::io_failure(std::move(error));
}

std::expected<std::string, HttpFailure> read_capped(BodyReader& reader, std::uint64_t limit) {
  std::string body;
  std::array<std::byte, 65536> chunk;
  for (;;) {
    auto n = reader.read(chunk);
    if (!n) return std::unexpected(read_failure(std::move(n.error())));
    if (*n == 0) return body;
    if (body.size() + *n > limit) return std::unexpected(HttpFailure::body_too_large(limit));
    body.append(reinterpret_cast<const char*>(chunk.data()), *n);
  }
}

std::optional<TwoFactorRefusal> two_factor_refusal(const Refusal& refusal) {
  const std::string_view code = *refusal.code;
  if (code == "WRONG_CODE") return TwoFactorRefusal{TwoFactorRefusal::WrongCode{refusal.left.value_or(0)}};
  if (code == "CHALLENGE_EXPIRED") return TwoFactorRefusal{TwoFactorRefusal::Expired{}};
  if (code == "TOO_MANY_CODES") return TwoFactorRefusal{TwoFactorRefusal::TooMany{}};
  if (code == "TWO_FACTOR_SETUP") return TwoFactorRefusal{TwoFactorRefusal::SetUpFirst{}};
  if (code == "TWO_FACTOR_OFF") return TwoFactorRefusal{TwoFactorRefusal::Off{}};
  return std::nullopt;
}

LauncherError refusal_error(std::uint16_t status, Refusal refusal) {
  if (status == 403 && refusal.error.find("banned") != std::string::npos)
    return LauncherError(LauncherError::Banned{refusal.until});
  if (refusal.code) {
    if (auto two_factor = two_factor_refusal(refusal))
      return LauncherError(LauncherError::TwoFactor{*two_factor, std::move(refusal.error)});
    if (*refusal.code == "UNCONFIRMED") return LauncherError(LauncherError::Unconfirmed{std::move(refusal.error)});
  }
  return LauncherError(LauncherError::Refused{status, std::move(refusal.error)});
}

// "bytes N-...", printable ASCII and tabs only.
bool content_range_starts_at(std::optional<std::string_view> header, std::uint64_t offset) {
  if (!header) return false;
  for (const char c : *header)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return header->starts_with(fmt::format("bytes {}-", offset));
}

}  // namespace

Result<std::string> check_response(Answer answer) {
  std::string body;
  if (answer.body) {
    auto read = read_capped(*answer.body, answer_body_limit);
    if (!read) return std::unexpected(http_error(std::move(read.error())));
    body = std::move(*read);
  }
  if (answer.status >= 200 && answer.status <= 299) return body;
  auto refusal = read_refusal(body);
  if (!refusal) return std::unexpected(LauncherError(LauncherError::Refused{answer.status, base::repair_utf8(body)}));
  return std::unexpected(refusal_error(answer.status, std::move(*refusal)));
}

std::string percent_encode_path(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                       b == '.' || b == '_' || b == '~' || b == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
  }
  return out;
}

Result<LoginClient> LoginClient::create(const config::ValidConfig& config, std::optional<std::string_view> pem,
                                        ClientOptions options) {
  auto roots = realm_root_store(config.file().tls.public_roots ? std::nullopt : pem);
  if (!roots) return std::unexpected(std::move(roots.error()));
  std::string api_base = config::format_https_address(config.service());
  if (api_base.empty() || api_base.back() != '/') api_base += '/';
  AgentOptions api;
  api.whole = options.api_whole;
  api.buffer_limit = answer_body_limit;
  api.low_speed = LowSpeedLimit{};
  AgentOptions download;
  download.connect = options.download_connect;
  download.head = options.download_head;
  download.stall = options.download_stall;
  download.low_speed = options.download_low_speed;
  auto state = std::make_shared<const State>(State{
      .api_base = std::move(api_base),
      .patch_base = config::patch_base_url(config),
      .api_agent = Agent(*roots, std::move(api)),
      .download_agent = Agent(*roots, std::move(download)),
  });
  return LoginClient(std::move(state));
}

const std::string& LoginClient::api_base() const { return state_->api_base; }
const std::string& LoginClient::patch_base() const { return state_->patch_base; }
const Agent& LoginClient::api_agent() const { return state_->api_agent; }

Result<std::string> LoginClient::post_json(std::string_view path_or_url, const nlohmann::ordered_json& object) const {
  // A text that is not UTF-8 (a password typed in another code page) goes as
  // U+FFFD instead of throwing.
  const std::string body = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string url;
  if (path_or_url.starts_with("https://") || path_or_url.starts_with("http://")) {
    url = path_or_url;
  } else {
    while (path_or_url.starts_with('/')) path_or_url.remove_prefix(1);
    url = state_->api_base + std::string(path_or_url);
  }
  static const std::array<std::string, 1> headers{"Content-Type: application/json"};
  auto answer = state_->api_agent.post(url, body, headers);
  if (!answer) return std::unexpected(http_error(std::move(answer.error())));
  return check_response(std::move(*answer));
}

Result<std::string> LoginClient::get_api(std::string_view url) const {
  auto answer = state_->api_agent.get(url);
  if (!answer) return std::unexpected(http_error(std::move(answer.error())));
  return check_response(std::move(*answer));
}

Result<Download> LoginClient::download(std::string_view path, std::uint64_t offset) const {
  const std::string url = state_->patch_base + percent_encode_path(path);
  std::vector<std::string> headers;
  if (offset > 0) headers.push_back(fmt::format("Range: bytes={}-", offset));
  auto answer = state_->download_agent.get(url, headers);
  if (!answer) return std::unexpected(http_error(std::move(answer.error())));
  const std::uint16_t status = answer->status;
  if (status == 206 && offset > 0 && content_range_starts_at(answer->header("Content-Range"), offset))
    return Download{std::move(answer->body), offset};
  if (status == 200) return Download{std::move(answer->body), 0};
  if (status == 404) return std::unexpected(LauncherError(LauncherError::Missing{std::string(path)}));
  // Named after the file: the server's own text (an HTML page, or nothing)
  // says nothing about which side file was stale.
  if (status == 416)
    return std::unexpected(LauncherError(LauncherError::Refused{status, fmt::format("{}: the patch server answered 416", path)}));
  auto checked = check_response(std::move(*answer));
  if (!checked) return std::unexpected(std::move(checked.error()));
  return std::unexpected(LauncherError(LauncherError::Refused{status, "not the file"}));
}

}  // namespace orvo::launcher
