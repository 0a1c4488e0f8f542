#pragma once
// The HTTP client's failure, carried by LauncherError's Http variant.

#include "orvo/launcher/errors/io_error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvo::launcher {

enum class HttpFailureKind {
  Io,       // a socket or name-resolution call failed: `io`
  Timeout,  // one of the agent's time-outs ran out: `timeout`
  HostNotFound,
  ConnectionFailed,
  BodyStalled,
  TlsSetup,     // `detail`: the TLS set-up's own phrase
  Pem,          // `detail`: the PEM reader's text
  TlsProtocol,  // `detail`: the TLS layer's text of the failure
  TlsRequired,
  Request,     // `detail`: why the request could not be built
  BadAddress,  // `detail`: the address
  Protocol,    // `detail`: the fault
  RedirectFailed,
  BadProxyAddress,
  BodyTooLarge,  // `limit`
  TooManyRedirects,
  HeaderTooLarge,  // `size`, `limit`
  ProxyRefused,    // `detail`: the proxy's answer
  Other,           // `detail`: the text of the error it carries
};

enum class TimeoutKind {
  Global,  // the whole exchange
  Connect,
  ReceiveResponse,  // the answer's head
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::Other;
  TimeoutKind timeout = TimeoutKind::Global;
  std::optional<IoError> io;
  std::string detail;
  std::uint64_t size = 0;
  std::uint64_t limit = 0;

  static HttpFailure io_failure(IoError error);
  static HttpFailure timed_out(TimeoutKind which);
  // A kind without numbers; `detail` is used by the kinds that show one.
  static HttpFailure of(HttpFailureKind kind, std::string detail = {});
  static HttpFailure body_too_large(std::uint64_t limit);
  static HttpFailure header_too_large(std::uint64_t size, std::uint64_t limit);
};

// The failure's text, as shown after "the login service: ".
std::string describe_http_failure(const HttpFailure& failure);

// The I/O error for the I/O kind (null for every other kind).
std::shared_ptr<const Cause> http_failure_source(const HttpFailure& failure);

}  // namespace orvo::launcher
