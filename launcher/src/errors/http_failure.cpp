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
  return f;
}

bool is_said_of_server(HttpFailureKind kind) {
  return kind == HttpFailureKind::NotTheFile || kind == HttpFailureKind::BrokeOff;
}

std::string grouped_number(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

namespace {

// Said of the server: what it did to a file's body.
std::string broke_off_text(const HttpFailure& f) {
  const IoError* why = f.io ? &*f.io : nullptr;
  if (why != nullptr && why->code == std::errc::timed_out) {
    // The reader's text is the stall's or the trickle's ("...: under 1 KB/s for 60 s").
    const auto detail = why->text.find(": ");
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
    case K::ProxyRefused: return "CONNECT proxy failed: " + f.detail;
    case K::NotHttp: return "the answer is not HTTP";
    case K::NotTheFile: return f.detail;
    case K::BrokeOff: return broke_off_text(f);
    case K::Other: return "other: " + f.detail;
  }
  return "other: " + f.detail;
}

}  // namespace

std::string describe_http_failure(const HttpFailure& failure) { return base::repair_utf8(raw_text(failure)); }

std::shared_ptr<const Cause> http_failure_source(const HttpFailure& failure) {
  if (failure.kind != HttpFailureKind::Io || !failure.io) return nullptr;  // BrokeOff says its io in its text
  return as_cause(*failure.io);
}

}  // namespace orvo::launcher
