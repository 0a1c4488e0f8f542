#include "curl_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <arpa/inet.h>

#include "orvo/base/utf8.h"
#include "root_store.h"

namespace orvo::launcher {
namespace {

std::string detail_or_text(CURLcode rc, std::string_view error_buffer) {
  if (!error_buffer.empty()) return std::string(error_buffer);
  return curl_easy_strerror(rc);
}

IoError os_error(long os_errno, CURLcode rc, std::string_view error_buffer) {
  if (os_errno > 0) return io_error_from_errno(static_cast<int>(os_errno));
  return io_error_with_text(std::make_error_code(std::errc::io_error), detail_or_text(rc, error_buffer));
}

// curl reads the scheme in any letter case: "HTTPS://" is https too.
bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c = url[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != scheme[i]) return false;
  }
  return true;
}

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// The host of "scheme://[user@]host[:port]/...", lower case, without
// brackets or a final dot.
std::string url_host(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) {
    rest = rest.substr(1, rest.find(']') - 1);
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  if (rest.ends_with('.')) rest.remove_suffix(1);
  return base::ascii_lowered(rest);
}

// An address and its prefix length, "10.0.0.0/8", "fd00::/8", or a bare
// address (a length of 0, as curl reads "/0" too, asks for the whole
// address). A token that is not an address of that family never matches.
template <int Family, std::size_t Bytes>
bool in_range(std::string_view host, std::string_view token) {
  std::string network(token);
  unsigned bits = 0;
  if (const auto slash = network.find('/'); slash != std::string::npos) {
    // curl reads the length with atoi: leading digits, anything else 0.
    const std::string_view digits = std::string_view(network).substr(slash + 1);
    for (const char c : digits) {
      if (c < '0' || c > '9' || bits > 1000) break;
      bits = bits * 10 + static_cast<unsigned>(c - '0');
    }
    network.resize(slash);
  }
  if (bits > Bytes * 8) return false;
  if (bits == 0) bits = Bytes * 8;
  std::array<unsigned char, Bytes> a{};
  std::array<unsigned char, Bytes> b{};
  if (::inet_pton(Family, std::string(host).c_str(), a.data()) != 1 ||
      ::inet_pton(Family, network.c_str(), b.data()) != 1)
    return false;
  const std::size_t whole = bits / 8;
  if (std::memcmp(a.data(), b.data(), whole) != 0) return false;
  const unsigned rest = bits % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<unsigned char>(0xFFu << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

bool is_ipv4(const std::string& host) {
  std::array<unsigned char, 4> a{};
  return ::inet_pton(AF_INET, host.c_str(), a.data()) == 1;
}

// libcurl's reading of NO_PROXY: "*" alone exempts every host; otherwise
// comma- or blank-separated entries. A host name matches an entry that is
// it or a domain it lies in (leading and trailing dots ignored); an address
// matches an entry that is the same address or a range holding it
// ("127.0.0.0/8", "::1/128"). An entry with a port matches nothing.
bool exempt(const std::string& host, std::string_view no_proxy, bool ipv6) {
  if (no_proxy.empty()) return false;
  if (no_proxy == "*") return true;
  const bool ipv4 = !ipv6 && is_ipv4(host);
  std::size_t from = 0;
  while (from < no_proxy.size()) {
    const auto end = std::min(no_proxy.find_first_of(", \t", from), no_proxy.size());
    std::string token = base::ascii_lowered(no_proxy.substr(from, end - from));
    from = end + 1;
    if (token.empty()) continue;
    if (ipv6) {
      if (in_range<AF_INET6, 16>(host, token)) return true;
      continue;
    }
    if (ipv4) {
      if (in_range<AF_INET, 4>(host, token)) return true;
      continue;
    }
    if (token.ends_with('.')) token.pop_back();
    if (token.starts_with('.')) token.erase(0, 1);
    if (token.empty()) continue;
    if (host == token) return true;
    if (host.size() > token.size() && host.ends_with(token) && host[host.size() - token.size() - 1] == '.') return true;
  }
  return false;
}

// The value of the proxy variable libcurl takes for `url`, empty for none.
std::string_view proxy_variable(std::string_view url) {
  const bool https = is_https(url);
  std::string_view proxy = https ? env("https_proxy") : env("http_proxy");
  if (proxy.empty() && https) proxy = env("HTTPS_PROXY");
  if (proxy.empty()) proxy = env("all_proxy");
  if (proxy.empty()) proxy = env("ALL_PROXY");
  return proxy;
}

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string url_part(CURLU* u, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

// HOST:PORT of a proxy's address as libcurl reads it (no scheme: http;
// no port: 443 for an https proxy, else 1080), and whether it is spoken to
// over TLS; none when it cannot be read.
std::optional<ProxyRoute> proxy_address(std::string_view value) {
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u) return std::nullopt;
  const std::string text(value);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) != CURLUE_OK)
    return std::nullopt;
  const std::string host = url_part(u.get(), CURLUPART_HOST);
  if (host.empty()) return std::nullopt;
  const bool tls = base::ascii_lowered(url_part(u.get(), CURLUPART_SCHEME)) == "https";
  std::string port = url_part(u.get(), CURLUPART_PORT);
  if (port.empty()) port = tls ? "443" : "1080";
  const bool password = !url_part(u.get(), CURLUPART_USER).empty();
  return ProxyRoute{.address = host + ":" + port, .malformed = false, .tls = tls, .password = password};
}

// The TLS layer's failures, the verification's among them.
bool is_tls_failure(CURLcode rc) {
  switch (rc) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return true;
    default: return false;
  }
}

}  // namespace

std::optional<ProxyRoute> proxy_route(std::string_view url) {
  const std::string_view proxy = proxy_variable(url);
  if (proxy.empty()) return std::nullopt;
  std::string_view no_proxy = env("no_proxy");
  if (no_proxy.empty()) no_proxy = env("NO_PROXY");
  const std::string host = url_host(url);
  const bool ipv6 = host.find(':') != std::string::npos;
  if (exempt(host, no_proxy, ipv6)) return std::nullopt;
  auto route = proxy_address(proxy);
  if (!route) return ProxyRoute{.address = {}, .malformed = true, .tls = false, .password = false};
  return route;
}

void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::fputs("libcurl could not be initialised\n", stderr);
      std::abort();
    }
  });
}

namespace {

// OpenSSL's X509_V_ERR_CERT_NOT_YET_VALID and X509_V_ERR_CERT_HAS_EXPIRED
// as curl reports the verify result, and their texts in its error buffer
// (for a build that leaves the result unset); spelled here so that the
// transport needs no OpenSSL header.
constexpr long cert_not_yet_valid = 9;
constexpr long cert_has_expired = 10;

CertificateDates certificate_dates(long verify_result, std::string_view error_buffer) {
  if (verify_result == cert_not_yet_valid) return CertificateDates::NotYetValid;
  if (verify_result == cert_has_expired) return CertificateDates::Expired;
  if (verify_result != 0) return CertificateDates::InForce;
  if (error_buffer.find("certificate is not yet valid") != std::string_view::npos) {
    return CertificateDates::NotYetValid;
  }
  if (error_buffer.find("certificate has expired") != std::string_view::npos) return CertificateDates::Expired;
  return CertificateDates::InForce;
}

HttpFailure mapped_failure(CURLcode rc, const CurlFailureContext& context) {
  using K = HttpFailureKind;
  switch (rc) {
    case CURLE_PEER_FAILED_VERIFICATION: {
      HttpFailure f = HttpFailure::of(K::TlsProtocol, detail_or_text(rc, context.error_buffer));
      f.certificate_dates = certificate_dates(context.verify_result, context.error_buffer);
      return f;
    }
    case CURLE_OPERATION_TIMEDOUT: return HttpFailure::timed_out(context.timeout);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpFailure::of(K::HostNotFound);
    case CURLE_COULDNT_CONNECT: return HttpFailure::of(K::ConnectionFailed);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return HttpFailure::io_failure(os_error(context.os_errno, rc, context.error_buffer));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return HttpFailure::of(K::TlsProtocol, detail_or_text(rc, context.error_buffer));
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE: return HttpFailure::of(K::TlsSetup, detail_or_text(rc, context.error_buffer));
    case CURLE_URL_MALFORMAT: return HttpFailure::of(K::BadAddress, std::string(context.url));
    case CURLE_UNSUPPORTED_PROTOCOL:
      // On the first address the scheme is wrong; after a redirect, curl
      // refused where it pointed (https never goes to http).
      if (context.redirect_seen) return HttpFailure::of(K::RedirectFailed);
      // The address was fine: what answered on its port was not HTTP (a
      // mistyped port, an SSH banner).
      if (context.error_buffer.find("HTTP/0.9") != std::string_view::npos) return HttpFailure::of(K::NotHttp);
      return HttpFailure::of(K::BadAddress, std::string(context.url));
    case CURLE_TOO_MANY_REDIRECTS: return HttpFailure::of(K::TooManyRedirects);
    case CURLE_WEIRD_SERVER_REPLY: return HttpFailure::of(K::NotHttp);
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return HttpFailure::of(K::Protocol, detail_or_text(rc, context.error_buffer));
    case CURLE_PARTIAL_FILE:
      if (context.buffered) return HttpFailure::of(K::Protocol, detail_or_text(rc, context.error_buffer));
      return HttpFailure::io_failure(unexpected_eof_error());
    case CURLE_WRITE_ERROR:
      if (context.body_capped) return HttpFailure::body_too_large(context.limit);
      break;
    default: break;
  }
  std::string text = curl_easy_strerror(rc);
  if (!context.error_buffer.empty() && context.error_buffer != text) text += ": " + std::string(context.error_buffer);
  return HttpFailure::of(K::Other, std::move(text));
}

}  // namespace

namespace {

// Why a SOCKS proxy would not connect, in a few words.
std::string socks_refusal(long proxy_error) {
  switch (static_cast<CURLproxycode>(proxy_error)) {
    case CURLPX_REPLY_NOT_ALLOWED:
    case CURLPX_REQUEST_FAILED: return "SOCKS: its rules do not allow it";
    case CURLPX_REPLY_CONNECTION_REFUSED: return "SOCKS: the server refused the proxy's connection";
    case CURLPX_REPLY_HOST_UNREACHABLE:
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
    case CURLPX_REPLY_TTL_EXPIRED: return "SOCKS: it cannot reach the server";
    case CURLPX_RESOLVE_HOST: return "SOCKS: the server's address could not be looked up";
    case CURLPX_NO_AUTH:
    case CURLPX_USER_REJECTED:
    case CURLPX_SEND_AUTH:
    case CURLPX_RECV_AUTH:
    case CURLPX_LONG_USER:
    case CURLPX_LONG_PASSWD: return "SOCKS: it did not take the user name and password";
    default: return "SOCKS: the proxy's handshake failed";
  }
}

}  // namespace

HttpFailure proxy_wants_password(const std::string& via, bool given) {
  return HttpFailure::proxy_refused(407, via, given ? std::string(proxy_password_refused) : std::string());
}

HttpFailure curl_failure(CURLcode rc, const CurlFailureContext& context) {
  std::string via(context.proxy);
  if (context.connect_code == 407) return proxy_wants_password(via, context.proxy_password);
  // A proxy that refused the tunnel: curl ends with a receive error.
  if (context.connect_code >= 300)
    return HttpFailure::proxy_refused(static_cast<std::uint16_t>(context.connect_code), std::move(via));
  if (rc == CURLE_PROXY) return HttpFailure::proxy_refused(0, std::move(via), socks_refusal(context.proxy_error));
  // curl calls a proxy address it cannot read a name it cannot resolve.
  if (context.proxy_malformed && (rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT)) {
    HttpFailure f = HttpFailure::of(HttpFailureKind::BadProxyAddress);
    f.proxy = true;
    return f;
  }
  // Before any tunnel opened, what came was the proxy's: a proxy that closed
  // the connection instead of answering CONNECT (curl: "Proxy CONNECT
  // aborted"; a port that is no HTTP proxy), or a plain request's answer
  // that is not HTTP (a proxy passes a server's answer on as HTTP).
  const bool before_tunnel = !via.empty() && context.connect_code == 0;
  if (before_tunnel && rc == CURLE_RECV_ERROR &&
      context.error_buffer.find("Proxy CONNECT aborted") != std::string_view::npos) {
    HttpFailure f = HttpFailure::io_failure(io_error_with_text(std::make_error_code(std::errc::connection_aborted),
                                                               "it closed the connection instead of opening a tunnel"));
    f.proxy = true;
    f.via = std::move(via);
    return f;
  }
  HttpFailure f = mapped_failure(rc, context);
  // Through a proxy, a connection that could not be made is the proxy's;
  // so is a TLS failure with an https:// proxy before any tunnel was opened
  // (a plain request's TLS runs to the proxy only).
  f.proxy = rc == CURLE_COULDNT_RESOLVE_PROXY ||
            (!via.empty() && (rc == CURLE_COULDNT_CONNECT || f.kind == HttpFailureKind::BadProxyAddress)) ||
            (before_tunnel && context.proxy_tls && is_tls_failure(rc)) ||
            (before_tunnel && f.kind == HttpFailureKind::NotHttp);
  f.via = std::move(via);
  return f;
}

IoError curl_body_error(CURLcode rc, const CurlFailureContext& context) {
  IoError error = [&] {
    switch (rc) {
      case CURLE_PARTIAL_FILE:
      case CURLE_GOT_NOTHING: return unexpected_eof_error();
      case CURLE_RECV_ERROR: return os_error(context.os_errno, rc, context.error_buffer);
      default:
        return io_error_with_text(std::make_error_code(std::errc::io_error),
                                  describe_http_failure(curl_failure(rc, context)));
    }
  }();
  error.proxy = std::string(context.proxy);
  return error;
}

bool set_common_options(CURL* h, std::string_view url, const RootStore& roots, char* error_buffer) {
  const bool https = is_https(url);
  bool ok = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https") == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_FAILONERROR, 0L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 30L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 15L) == CURLE_OK &&
            // A proxy's answer to CONNECT ("200 Connection established")
            // is not the server's: the header callback sees only the
            // server's heads, so no tunnel's first answer is judged on it.
            curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  if (!ok) return false;
  if (const auto& pem = roots.pem()) {
    // Only these certificates: without switching the default bundle and
    // folder off, the system store would silently join them.
    curl_blob blob{const_cast<char*>(pem->data()), pem->size(), CURL_BLOB_COPY};
    ok = curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<char*>(nullptr)) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr)) == CURLE_OK;
  }
  return ok;
}

}  // namespace orvo::launcher
