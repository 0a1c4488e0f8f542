#include "curl_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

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

}  // namespace

void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::fputs("libcurl could not be initialised\n", stderr);
      std::abort();
    }
  });
}

HttpFailure curl_failure(CURLcode rc, const CurlFailureContext& context) {
  using K = HttpFailureKind;
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return HttpFailure::timed_out(context.timeout);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpFailure::of(K::HostNotFound);
    case CURLE_COULDNT_CONNECT: return HttpFailure::of(K::ConnectionFailed);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return HttpFailure::io_failure(os_error(context.os_errno, rc, context.error_buffer));
    case CURLE_PEER_FAILED_VERIFICATION:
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
      return HttpFailure::of(K::BadAddress, std::string(context.url));
    case CURLE_TOO_MANY_REDIRECTS: return HttpFailure::of(K::TooManyRedirects);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return HttpFailure::of(K::Protocol, detail_or_text(rc, context.error_buffer));
    case CURLE_PARTIAL_FILE:
      if (context.buffered) return HttpFailure::of(K::Protocol, detail_or_text(rc, context.error_buffer));
      return HttpFailure::io_failure(unexpected_eof_error());
    case CURLE_WRITE_ERROR:
      if (context.body_capped) return HttpFailure::body_too_large(context.limit);
      break;
    case CURLE_PROXY: return HttpFailure::of(K::ProxyRefused, detail_or_text(rc, context.error_buffer));
    default: break;
  }
  std::string text = curl_easy_strerror(rc);
  if (!context.error_buffer.empty() && context.error_buffer != text) text += ": " + std::string(context.error_buffer);
  return HttpFailure::of(K::Other, std::move(text));
}

IoError curl_body_error(CURLcode rc, const CurlFailureContext& context) {
  switch (rc) {
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return unexpected_eof_error();
    case CURLE_RECV_ERROR: return os_error(context.os_errno, rc, context.error_buffer);
    default:
      return io_error_with_text(std::make_error_code(std::errc::io_error),
                                describe_http_failure(curl_failure(rc, context)));
  }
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
            curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 15L) == CURLE_OK;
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
