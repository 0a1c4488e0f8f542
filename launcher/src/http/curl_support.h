#pragma once
// What every libcurl user of the launcher shares: the one-time global
// initialisation, the options every handle gets, and how a curl result
// becomes an HttpFailure (the Proton download uses these too).

#include "orvo/launcher/errors/http_failure.h"
#include "orvo/launcher/errors/io_error.h"

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

namespace orvo::launcher {

class RootStore;

// curl_global_init, once per process, from any thread.
void curl_init_once();

// What curl_failure needs beyond the result code.
struct CurlFailureContext {
  std::string_view url;
  std::string_view error_buffer;              // CURLOPT_ERRORBUFFER's text, maybe empty
  long os_errno = 0;                          // CURLINFO_OS_ERRNO
  TimeoutKind timeout = TimeoutKind::Global;  // what rc 28 means for this agent
  bool redirect_seen = false;                 // a 3xx head with Location arrived
  bool body_capped = false;                   // our write callback refused a body over `limit`
  std::uint64_t limit = 0;
  bool buffered = false;  // the body was being read whole (API path)
  // The proxy the request went through (proxy_route's address), empty when
  // none; malformed: the variable naming it is not an address.
  std::string_view proxy;
  bool proxy_malformed = false;
  bool proxy_tls = false;       // an https:// proxy: TLS runs to the proxy too
  bool proxy_password = false;  // the proxy's address holds a user name
  long connect_code = 0;        // CURLINFO_HTTP_CONNECTCODE: the proxy's answer to CONNECT
  long proxy_error = 0;         // CURLINFO_PROXY_ERROR: why a SOCKS proxy refused
  // CURLINFO_SSL_VERIFYRESULT: OpenSSL's X509_V_ERR_* of the peer's chain.
  long verify_result = 0;
};

// The proxy libcurl sends a request for `url` through, from the environment,
// by the rules it reads them with: http_proxy (lower case only) for http,
// https_proxy or HTTPS_PROXY for https, else all_proxy or ALL_PROXY;
// no_proxy or NO_PROXY exempts a host ("*" alone: every host; else host
// names and domains, and addresses or address ranges, "127.0.0.0/8",
// "::1/128"; an entry with a port never matches). None: the request goes
// direct.
struct ProxyRoute {
  std::string address;     // HOST:PORT, for texts: never its user or password
  bool malformed = false;  // the variable's value is not an address (then `address` is empty)
  bool tls = false;        // an https:// proxy, spoken to over TLS
  bool password = false;   // its address holds a user name (and password)
};
std::optional<ProxyRoute> proxy_route(std::string_view url);

// A proxy's 407: it asks for a user name and password, or, when its address
// held them, did not take them.
HttpFailure proxy_wants_password(const std::string& via, bool given);

HttpFailure curl_failure(CURLcode rc, const CurlFailureContext& context);

// The I/O error of a streamed body that ended in rc.
IoError curl_body_error(CURLcode rc, const CurlFailureContext& context);

// Protocols, redirects (https stays https), verification, keep-alive, no
// signals; the root store's certificates. Returns false when curl refused an
// option (an old libcurl).
bool set_common_options(CURL* handle, std::string_view url, const RootStore& roots, char* error_buffer);

// The text of a stalled body, shared by every streaming reader.
inline constexpr std::string_view body_stalled_text = "body data reading stalled";
// The detail of a body that came too slowly, and the reader's whole text.
inline constexpr std::string_view body_too_slow_detail = "under 1 KB/s for 60 s";
inline constexpr std::string_view body_too_slow_text = "body data reading stalled: under 1 KB/s for 60 s";

}  // namespace orvo::launcher
