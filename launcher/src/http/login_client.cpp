/*
 * Builds one realm's client from the checked config: two agents that share one root store, one for
 * API calls and one for patch downloads, kept in an immutable State that every copy of the client
 * shares. API calls go through check_response, which reads the body up to answer_body_limit and
 * turns a non-2xx status into a LauncherError, taken from the service's JSON refusal record or,
 * when the body is not one, from a cleaned first line of the body. A download is judged by its
 * status: a usable 206 when resuming, or a 200, becomes a Download described by its headers, and
 * every other status becomes an error.
 */
#include "orvo/launcher/http/login_client.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>

#include "curl_support.h"
#include "orvo/base/utf8.h"
#include "orvo/config/https_address.h"
#include "orvo/config/patch_base.h"
#include "orvo/config/valid_config.h"
#include "orvo/launcher/login_answers/login_answers.h"
#include "orvo/log/terminal_text.h"
#include "orvo/proto/patch_paths.h"

namespace orvo::launcher {

// Set once by create and never changed; api_base always ends with "/", so a path is appended to it
// without a separator.
struct LoginClient::State {
  std::string api_base;
  std::string patch_base;
  Agent api_agent;
  Agent download_agent;
};

namespace {

LauncherError http_error(HttpFailure failure, Service service) {
  return LauncherError(LauncherError::Http{std::move(failure), service});
}

// A body read failure as the transport's failure: a stalled body keeps its kind.
HttpFailure read_failure(IoError error) {
  // Only a timed-out error whose text is exactly one of the two stall texts becomes BodyStalled,
  // and the too-slow one keeps its own detail so a trickle reads differently from silence; any
  // other error, another time-out included, stays an I/O failure.
  if (error.code == std::errc::timed_out && error.text == body_stalled_text)
    return HttpFailure::of(HttpFailureKind::BodyStalled);
  if (error.code == std::errc::timed_out && error.text == body_too_slow_text)
    return HttpFailure::of(HttpFailureKind::BodyStalled, std::string(body_too_slow_detail));
  return HttpFailure::io_failure(std::move(error));
}

// Reads 64 KiB chunks until a read gives 0 bytes. The size is checked before appending, so a body
// of exactly `limit` bytes passes: with 67,100,000 bytes held, a full 65,536-byte chunk makes
// 67,165,536, which is over 67,108,864 and fails as too large.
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

// The caller must have checked that refusal.code is set. WRONG_CODE without a `left` count reports
// 0 tries left, and an unknown code gives nullopt so that the caller can try its other codes.
std::optional<TwoFactorRefusal> two_factor_refusal(const Refusal& refusal) {
  const std::string_view code = *refusal.code;
  if (code == "WRONG_CODE") return TwoFactorRefusal{TwoFactorRefusal::WrongCode{refusal.left.value_or(0)}};
  if (code == "CHALLENGE_EXPIRED") return TwoFactorRefusal{TwoFactorRefusal::Expired{}};
  if (code == "TOO_MANY_CODES") return TwoFactorRefusal{TwoFactorRefusal::TooMany{}};
  if (code == "TWO_FACTOR_SETUP") return TwoFactorRefusal{TwoFactorRefusal::SetUpFirst{}};
  if (code == "TWO_FACTOR_OFF") return TwoFactorRefusal{TwoFactorRefusal::Off{}};
  return std::nullopt;
}

// Order matters: a 403 whose error text contains "banned" (case-sensitive) wins over any code,
// then the two-factor codes, then UNCONFIRMED; anything else is a plain refusal that keeps the
// status and the service's text.
LauncherError refusal_error(std::uint16_t status, Refusal refusal, Service service) {
  if (status == 403 && refusal.error.find("banned") != std::string::npos)
    return LauncherError(LauncherError::Banned{refusal.until});
  if (refusal.code) {
    if (auto two_factor = two_factor_refusal(refusal))
      return LauncherError(LauncherError::TwoFactor{*two_factor, std::move(refusal.error)});
    if (*refusal.code == "UNCONFIRMED") return LauncherError(LauncherError::Unconfirmed{std::move(refusal.error)});
  }
  return LauncherError(LauncherError::Refused{status, std::move(refusal.error), service});
}

// Matches any type containing "html" once lowered, so "Text/HTML; charset=utf-8" and
// "application/xhtml+xml" both count; no header at all is not HTML.
bool says_html(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  return base::ascii_lowered(*content_type).find("html") != std::string::npos;
}

}  // namespace

// The body is repaired as UTF-8 and trimmed first, so a page that starts with blank lines is still
// caught by its "<".
std::string refusal_message(std::uint16_t status, std::optional<std::string_view> content_type, std::string_view body) {
  const std::string repaired = base::repair_utf8(body);
  std::string_view text = base::trim_white_space(repaired);
  if (says_html(content_type) || text.starts_with('<'))
    return std::string(reason_phrase(status).value_or("an error page"));
  // Keeps only the text before the first CR or LF; when there is none, find gives npos and the
  // whole text stays.
  text = text.substr(0, text.find_first_of("\r\n"));
  std::string line;
  log::for_each_repaired_code_point(text, [&line](char32_t c, std::string_view bytes) {
    if (!log::is_terminal_control(c)) line += bytes;
  });
  const std::string_view first_line = base::trim_white_space(line);
  // An answer without a word of its own (a 429 or a 503 of a load limit)
  // says its status's own.
  if (first_line.empty()) return std::string(reason_phrase(status).value_or("an answer without text"));
  return base::cut_to_code_points(first_line, refusal_message_limit);
}

namespace {

// Decimal digits only, no sign, no overflow.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  std::uint64_t value = 0;
  const char* const first = text.data();
  const char* const last = first + text.size();
  const auto [stop, ec] = std::from_chars(first, last, value);
  // from_chars on an unsigned type takes no sign or leading space and reports overflow as an
  // error; stop != last rejects trailing text, so "12a" gives nullopt.
  if (text.empty() || ec != std::errc{} || stop != last) return std::nullopt;
  return value;
}

// The patch server's lists change under the same name (a new version, a
// patch published again): every cache on the way is asked to revalidate
// them. Files keep their names for their content and stay cacheable.
bool is_list(std::string_view path) {
  // "patches/00042/patch.json" is a list, since its number is all digits; "patches/4a/patch.json"
  // is not.
  if (path == proto::versions_path || path == proto::launchers_path) return true;
  // "patches/NNNNN/patch.json"
  constexpr std::string_view folder = "patches/";
  constexpr std::string_view name = "/patch.json";
  // The size check keeps the number part non-empty: "patches//patch.json" would otherwise pass, as
  // all_of is true on an empty range.
  if (!path.starts_with(folder) || !path.ends_with(name) || path.size() <= folder.size() + name.size()) return false;
  const std::string_view number = path.substr(folder.size(), path.size() - folder.size() - name.size());
  return std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
}

// "bytes first-last/total" or "bytes first-last/*".
std::optional<ByteRange> parse_content_range(std::optional<std::string_view> header) {
  if (!header || !header->starts_with("bytes ")) return std::nullopt;
  const std::string_view spec = header->substr(6);
  const auto dash = spec.find('-');
  const auto slash = spec.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  const auto first = parse_count(spec.substr(0, dash));
  const auto last = parse_count(spec.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  const std::string_view total_text = spec.substr(slash + 1);
  if (total_text == "*") return ByteRange{*first, *last, std::nullopt};
  const auto total = parse_count(total_text);
  if (!total) return std::nullopt;
  return ByteRange{*first, *last, total};
}

// The body with what its head says of it; "identity" is no encoding.
Download described(Answer answer, std::uint64_t start, std::optional<ByteRange> range) {
  // `start` is where the body begins in the file. A Content-Length that does not parse leaves the
  // length unset; an empty or "identity" Content-Encoding leaves the encoding unset, and any other
  // is stored in lower case.
  Download out{std::move(answer.body), start};
  if (const auto length = answer.header("Content-Length")) out.length = parse_count(*length);
  out.range = range;
  if (const auto encoding = answer.header("Content-Encoding"); encoding && !encoding->empty()) {
    std::string lowered = base::ascii_lowered(*encoding);
    if (lowered != "identity") out.encoding = std::move(lowered);
  }
  out.page = says_html(answer.header("Content-Type"));
  return out;
}

}  // namespace

// The body is read even for an error status, since the refusal lives in it; a read failure is
// reported as a transport failure whatever the status. A 2xx answer without a body gives an empty
// string.
Result<std::string> check_response(Answer answer, Service service) {
  // Said of any answer that came through a proxy: it may be the proxy's own.
  const auto through = [&answer](LauncherError error) {
    // Only a plain refusal records the proxy; Banned, TwoFactor and the other kinds are returned
    // as they are.
    if (auto* refused = std::get_if<LauncherError::Refused>(&error)) refused->via = answer.via;
    return error;
  };
  std::string body;
  if (answer.body) {
    auto read = read_capped(*answer.body, answer_body_limit);
    if (!read) return std::unexpected(http_error(std::move(read.error()), service));
    body = std::move(*read);
  }
  if (answer.status >= 200 && answer.status <= 299) return body;
  auto refusal = read_refusal(body);
  if (!refusal) {
    return std::unexpected(through(LauncherError(LauncherError::Refused{
        answer.status, refusal_message(answer.status, answer.header("Content-Type"), body), service})));
  }
  return std::unexpected(through(refusal_error(answer.status, std::move(*refusal), service)));
}

// "data/my file.pak" becomes "data/my%20file.pak" and the byte 0xC3 becomes "%C3", in upper-case
// hex; "?", "#" and "%" are encoded too, so a name cannot end or alter the path.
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
  // With tls.public_roots set the PEM is never looked at and the operating system's store is used;
  // realm_root_store is the only step here that can fail.
  auto roots = realm_root_store(config.file().tls.public_roots ? std::nullopt : pem);
  if (!roots) return std::unexpected(std::move(roots.error()));
  std::string api_base = config::format_https_address(config.service());
  if (api_base.empty() || api_base.back() != '/') api_base += '/';
  AgentOptions api;
  api.whole = options.api_whole;
  api.buffer_limit = answer_body_limit;
  // The API agent always gets the default 1 KB per 60 s floor, not the download's limit from
  // options, and has no connect, head or stall time-out of its own: `whole` bounds the exchange.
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
  // An absolute http(s) address is used as it is; otherwise leading slashes are dropped, so
  // "/login" and "login" both give api_base + "login".
  if (path_or_url.starts_with("https://") || path_or_url.starts_with("http://")) {
    url = path_or_url;
  } else {
    while (path_or_url.starts_with('/')) path_or_url.remove_prefix(1);
    url = state_->api_base + std::string(path_or_url);
  }
  // Built once on first use; the static initialisation is thread-safe, so concurrent calls share
  // it.
  static const std::array<std::string, 1> headers{"Content-Type: application/json"};
  auto answer = state_->api_agent.post(url, body, headers);
  if (!answer) return std::unexpected(http_error(std::move(answer.error()), Service::Login));
  return check_response(std::move(*answer), Service::Login);
}

// Asks caches to revalidate so a stale realm list is not handed out; both kinds of failure name
// the realm manager.
Result<std::string> LoginClient::get_api(std::string_view url) const {
  static const std::array<std::string, 1> headers{std::string(revalidate_header)};
  auto answer = state_->api_agent.get(url, headers);
  if (!answer) return std::unexpected(http_error(std::move(answer.error()), Service::RealmManager));
  return check_response(std::move(*answer), Service::RealmManager);
}

Result<Download> LoginClient::download(std::string_view path, std::uint64_t offset) const {
  const std::string url = state_->patch_base + percent_encode_path(path);
  std::vector<std::string> headers;
  // Offset 0 sends no Range and expects a full 200; offset 100 sends "Range: bytes=100-".
  if (offset > 0) headers.push_back(fmt::format("Range: bytes={}-", offset));
  if (is_list(path)) headers.emplace_back(revalidate_header);
  constexpr Service patch_server = Service::PatchServer;
  auto answer = state_->download_agent.get(url, headers);
  if (!answer) return std::unexpected(http_error(std::move(answer.error()), patch_server));
  const std::uint16_t status = answer->status;
  // Whether the answer can be the file (its length, its range, its
  // encoding) is the download's to judge: it knows the file's size.
  if (status == 206 && offset > 0) {
    if (auto range = parse_content_range(answer->header("Content-Range")))
      return described(std::move(*answer), range->first, range);
  }
  // A 200 starts at 0 even when a range was asked: the server sent the whole file.
  if (status == 200) return described(std::move(*answer), 0, std::nullopt);
  if (status == 404) return std::unexpected(LauncherError(LauncherError::Missing{std::string(path)}));
  // Named after the file: the server's own text (an HTML page, or nothing)
  // says nothing about which side file was stale.
  if (status == 416)
    return std::unexpected(LauncherError(
        LauncherError::Refused{status, fmt::format("{}: not that range", path), patch_server, answer->via}));
  // The proxy is copied before the answer is moved away. A 2xx not handled above (such as 204)
  // passes check_response and becomes "not the file"; any other status gets check_response's own
  // error.
  std::string via = answer->via;
  auto checked = check_response(std::move(*answer), patch_server);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return std::unexpected(LauncherError(LauncherError::Refused{status, "not the file", patch_server, std::move(via)}));
}

}  // namespace orvo::launcher
