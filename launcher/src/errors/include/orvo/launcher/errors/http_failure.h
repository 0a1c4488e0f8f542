#pragma once
// The HTTP client's failure, carried by LauncherError's Http variant.

#include "orvo/launcher/errors/io_error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::launcher {

// A download's body that sends no byte for this long fails (the launcher's
// stall time; its texts say it in seconds).
inline constexpr int body_stall_seconds = 60;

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
  // The proxy would not take the request on: `status` its answer (407: it
  // wants a user name and password; `detail` proxy_password_refused when it
  // was given them), or 0 for a SOCKS proxy, whose refusal `detail` says in
  // a few words.
  ProxyRefused,
  NotHttp,  // the server's answer is not HTTP (a wrong port: an SSH banner)
  // A file's answer that cannot be the file; `detail` says what came, as a
  // phrase after the server's name ("sent 35 bytes (a web page) for ...").
  NotTheFile,
  // A file's body that ended or stopped before its end: `io` (why), `size`
  // (the bytes the file had when it broke off), `limit` (the file's size).
  BrokeOff,
  Other,  // `detail`: the text of the error it carries
};

// The detail of a 407 from a proxy whose address held a user name and
// password: it did not take them.
inline constexpr std::string_view proxy_password_refused = "its user name and password were refused";

enum class TimeoutKind {
  Global,  // the whole exchange
  Connect,
  ReceiveResponse,  // the answer's head
};

// Whether the server's certificate was refused for its dates (TlsProtocol
// only): on a computer whose clock is wrong every certificate reads so, and
// the player can mend that.
enum class CertificateDates {
  InForce,  // not refused for its dates
  NotYetValid,
  Expired,
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::Other;
  TimeoutKind timeout = TimeoutKind::Global;
  std::optional<IoError> io;
  std::string detail;
  std::uint64_t size = 0;
  std::uint64_t limit = 0;
  std::uint16_t status = 0;  // ProxyRefused
  // The failure was the proxy's (its name did not resolve, it could not be
  // reached, it refused the tunnel), not the server's it was asked for.
  bool proxy = false;
  // The proxy the request went through (HOST:PORT, never its user or
  // password); empty when it went direct.
  std::string via;
  CertificateDates certificate_dates = CertificateDates::InForce;

  static HttpFailure io_failure(IoError error);
  static HttpFailure timed_out(TimeoutKind which);
  // A kind without numbers; `detail` is used by the kinds that show one.
  static HttpFailure of(HttpFailureKind kind, std::string detail = {});
  static HttpFailure body_too_large(std::uint64_t limit);
  static HttpFailure header_too_large(std::uint64_t size, std::uint64_t limit);
  // Through the proxy `why.proxy` names, when it names one.
  static HttpFailure broke_off(IoError why, std::uint64_t had, std::uint64_t of);
  // The proxy's refusal of an HTTP proxy (its answer's status) or of a SOCKS
  // one (status 0, `why` in a few words).
  static HttpFailure proxy_refused(std::uint16_t status, std::string via, std::string why = {});
};

// The reason phrase of a status ("Forbidden", "Proxy Authentication
// Required"); none for one that is not common.
std::optional<std::string_view> reason_phrase(std::uint16_t status);
// "403 Forbidden", or only the number when it has no common phrase.
std::string status_text(std::uint16_t status);

// A proxy's answer to CONNECT that says it could not reach the server (502
// Bad Gateway, 503 Service Unavailable, 504 Gateway Timeout: a server that
// is down or unreachable from it), rather than that its rules forbid it.
bool proxy_could_not_reach(std::uint16_t status);

// The kinds whose text is a phrase said of the server ("the patch server
// sent ..."), not one after "the patch server: ".
bool is_said_of_server(HttpFailureKind kind);

// Digits in groups of three, "3,145,728".
std::string grouped_number(std::uint64_t n);

// The failure's text, as shown after "the login service: ".
std::string describe_http_failure(const HttpFailure& failure);

// The I/O error for the I/O kind (null for every other kind).
std::shared_ptr<const Cause> http_failure_source(const HttpFailure& failure);

}  // namespace orvo::launcher
