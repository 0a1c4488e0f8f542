/*
 * Builds HttpFailure values through named constructors that each set the kind plus only the fields
 * that kind's text reads, and turns a failure into the phrase shown after a service's name.
 * raw_text switches on the kind. Proxy refusals and broken-off bodies get wording of their own: a
 * non-empty `via` makes a broken body a fault of the connection through the proxy rather than of
 * the server. describe_http_failure repairs the result to valid UTF-8, because `detail` and the
 * I/O text may hold any bytes, and http_failure_source passes the I/O error on as a cause only for
 * the Io kind.
 */
#include "orvo/launcher/errors/http_failure.h"

#include "orvo/base/utf8.h"

#include <fmt/format.h>

namespace orvo::launcher {
namespace {

std::string_view timeout_name(TimeoutKind which) {
  switch (which) {
    case TimeoutKind::Global: return "global";
    case TimeoutKind::Connect: return "connect";
    case TimeoutKind::ReceiveResponse: return "receive response";
  }
  // Reached only for a value outside the enumerators, which is then named as the global time-out.
  return "global";
}

}  // namespace

HttpFailure HttpFailure::io_failure(IoError error) {
  HttpFailure f;
  f.kind = HttpFailureKind::Io;
  f.io = std::move(error);
  return f;
}

HttpFailure HttpFailure::timed_out(TimeoutKind which) {
  HttpFailure f;
  f.kind = HttpFailureKind::Timeout;
  f.timeout = which;
  return f;
}

HttpFailure HttpFailure::of(HttpFailureKind kind, std::string detail) {
  HttpFailure f;
  f.kind = kind;
  f.detail = std::move(detail);
  return f;
}

HttpFailure HttpFailure::body_too_large(std::uint64_t limit) {
  HttpFailure f;
  f.kind = HttpFailureKind::BodyTooLarge;
  f.limit = limit;
  return f;
}

HttpFailure HttpFailure::header_too_large(std::uint64_t size, std::uint64_t limit) {
  HttpFailure f;
  f.kind = HttpFailureKind::HeaderTooLarge;
  f.size = size;
  f.limit = limit;
  return f;
}

HttpFailure HttpFailure::broke_off(IoError why, std::uint64_t had, std::uint64_t of) {
  HttpFailure f;
  f.kind = HttpFailureKind::BrokeOff;
  f.io = std::move(why);
  f.size = had;
  f.limit = of;
  // `size` holds the bytes received and `limit` the file's full size. `via` is copied from the
  // stream's proxy so that the text blames the connection through that proxy, not the server
  // alone.
  f.via = f.io->proxy;
  return f;
}

HttpFailure HttpFailure::proxy_refused(std::uint16_t status, std::string via, std::string why) {
  HttpFailure f;
  f.kind = HttpFailureKind::ProxyRefused;
  f.status = status;
  f.detail = std::move(why);
  // Setting `proxy` makes http_text name the proxy instead of the service the request was for.
  f.proxy = true;
  f.via = std::move(via);
  return f;
}

bool proxy_could_not_reach(std::uint16_t status) { return status == 502 || status == 503 || status == 504; }

bool is_said_of_server(HttpFailureKind kind) {
  return kind == HttpFailureKind::NotTheFile || kind == HttpFailureKind::BrokeOff ||
         kind == HttpFailureKind::ProxyRefused;
}

std::optional<std::string_view> reason_phrase(std::uint16_t status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 421: return "Misdirected Request";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

std::string status_text(std::uint16_t status) {
  const auto phrase = reason_phrase(status);
  return phrase ? fmt::format("{} {}", status, *phrase) : std::to_string(status);
}

std::string grouped_number(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Commas go in from the right, so positions to the left stay valid: "3145728" gets a comma at 4
  // ("3145,728"), then at 1 ("3,145,728"), and stops once `at` is 1. A number under 1000 gets
  // none.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

namespace {

// Through a proxy either end may have cut the body off, so it is said of
// the connection: "the connection through the proxy 127.0.0.1:3128 closed
// after 3 of 6 bytes".
std::string broke_off_through_proxy_text(const HttpFailure& f) {
  // No I/O error is treated like an unexpected end of stream further down.
  const IoError* why = f.io ? &*f.io : nullptr;
  const std::string through = "through the proxy " + f.via;
  if (why != nullptr && why->code == std::errc::timed_out) {
    // A timed-out text that holds ": " is the reader's trickle text, so the body came too slowly.
    // Without it, nothing came at all within the stall time.
    if (why->text.find(": ") != std::string::npos)
      return fmt::format("under 1 KB/s came {} for {} s", through, body_stall_seconds);
    return fmt::format("nothing came {} for {} s", through, body_stall_seconds);
  }
  // For example "3 of 6 bytes", or "1,024 of 3,145,728 bytes" for larger files.
  const std::string part = fmt::format("{} of {} bytes", grouped_number(f.size), grouped_number(f.limit));
  // A missing error or an early end of stream reads as a plain close. Any other error adds its own
  // text in parentheses.
  if (why == nullptr || io_kind(*why) == IoKind::UnexpectedEof)
    return fmt::format("the connection {} closed after {}", through, part);
  return fmt::format("the connection {} broke after {} ({})", through, part, why->text);
}

// Said of the proxy: "asks for a user name and password (407 Proxy
// Authentication Required)" ("did not take the user name and password"
// when its address held them), "refused the connection (403 Forbidden)",
// "could not reach the server (503 Service Unavailable)".
std::string proxy_refused_text(const HttpFailure& f) {
  // Must come before the plain 407 case: the same status means the proxy was given a user name and
  // password but refused them.
  if (f.status == 407 && f.detail == proxy_password_refused)
    return fmt::format("did not take the user name and password ({})", status_text(f.status));
  if (f.status == 407) return fmt::format("asks for a user name and password ({})", status_text(f.status));
  // Status 0 is a SOCKS refusal, whose few words are in `detail`, with no HTTP status to show.
  if (f.status == 0) return fmt::format("refused the connection ({})", f.detail);
  // 502, 503 and 504 say the proxy could not reach the server. Any other status reads as a refusal
  // by its rules.
  if (proxy_could_not_reach(f.status)) return fmt::format("could not reach the server ({})", status_text(f.status));
  return fmt::format("refused the connection ({})", status_text(f.status));
}

// Said of the server: what it did to a file's body.
std::string broke_off_text(const HttpFailure& f) {
  // Through a proxy either end may have cut the body off, so the connection wording is used.
  if (!f.via.empty()) return broke_off_through_proxy_text(f);
  const IoError* why = f.io ? &*f.io : nullptr;
  if (why != nullptr && why->code == std::errc::timed_out) {
    // The reader's text is the stall's or the trickle's ("...: under 1 KB/s for 60 s").
    const auto detail = why->text.find(": ");
    // The text after ": " becomes the phrase: "…: under 1 KB/s for 60 s" gives "sent under 1 KB/s
    // for 60 s", read straight after the server's name because BrokeOff is said of the server.
    if (detail != std::string::npos) return "sent " + why->text.substr(detail + 2);
    return fmt::format("stopped sending for {} s", body_stall_seconds);
  }
  const std::string part = fmt::format("{} of {} bytes", grouped_number(f.size), grouped_number(f.limit));
  if (why == nullptr || io_kind(*why) == IoKind::UnexpectedEof) return "sent " + part + " and closed the connection";
  return fmt::format("broke the connection after {} ({})", part, why->text);
}

std::string raw_text(const HttpFailure& f) {
  using K = HttpFailureKind;
  switch (f.kind) {
    // An Io failure without an error value still yields "io: " with nothing after it.
    case K::Io: return "io: " + (f.io ? f.io->text : std::string());
    case K::Timeout: return fmt::format("timeout: {}", timeout_name(f.timeout));
    case K::HostNotFound: return "host not found";
    case K::ConnectionFailed: return "connection failed";
    case K::BodyStalled:
      return f.detail.empty() ? std::string("body data reading stalled") : "body data reading stalled: " + f.detail;
    case K::TlsSetup: return f.detail;
    case K::Pem: return "PEM: " + f.detail;
    case K::TlsProtocol: return f.detail;
    case K::TlsRequired: return "TLS required, but transport is unsecured";
    case K::Request: return "http: " + f.detail;
    case K::BadAddress: return "bad uri: " + f.detail;
    case K::Protocol: return "protocol: " + f.detail;
    case K::RedirectFailed: return "redirect failed";
    case K::BadProxyAddress: return "invalid proxy url";
    case K::BodyTooLarge: return fmt::format("the response body is larger than request limit: {}", f.limit);
    case K::TooManyRedirects: return "too many redirects";
    case K::HeaderTooLarge: return fmt::format("response header is too big: {} > {}", f.size, f.limit);
    case K::ProxyRefused: return proxy_refused_text(f);
    case K::NotHttp: return "the answer is not HTTP";
    case K::NotTheFile: return f.detail;
    case K::BrokeOff: return broke_off_text(f);
    case K::Other: return "other: " + f.detail;
  }
  // Reached only for a kind outside the enumerators; it is worded like Other.
  return "other: " + f.detail;
}

}  // namespace

// Every phrase passes through here, so a stray byte in `detail` or the I/O text never reaches the
// caller.
std::string describe_http_failure(const HttpFailure& failure) { return base::repair_utf8(raw_text(failure)); }

std::shared_ptr<const Cause> http_failure_source(const HttpFailure& failure) {
  if (failure.kind != HttpFailureKind::Io || !failure.io) return nullptr;  // BrokeOff says its io in its text
  return as_cause(*failure.io);
}

}  // namespace orvo::launcher
