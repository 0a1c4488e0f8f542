#include "orvo/launcher/errors/error.h"

#include "orvo/base/overloaded.h"
#include "orvo/base/quote.h"
#include "orvo/base/utf8.h"

#include <fmt/format.h>

#include <chrono>

namespace orvo::launcher {
namespace {

bool is_said_of_connection(HttpFailureKind kind) {
  return kind == HttpFailureKind::Io || kind == HttpFailureKind::Timeout || kind == HttpFailureKind::BodyStalled;
}

// "Data/big.pak: the patch server sent 3 of 6 bytes and closed the
// connection", "the proxy 127.0.0.1:3128: connection failed", "the proxy
// 127.0.0.1:3128 refused the connection to the patch server (403 Forbidden)",
// "the proxy 127.0.0.1:3128 could not reach the patch server (503 Service
// Unavailable)".
std::string http_text(const errors::Http& e) {
  const HttpFailure& f = e.failure;
  std::string text;
  if (f.kind == HttpFailureKind::BrokeOff && !f.via.empty()) {
    // Said of the connection: the proxy may be the end that broke it.
    text = describe_http_failure(f);
  } else {
    std::string who = f.proxy ? "the proxy" : std::string(service_name(e.service));
    if (f.proxy && !f.via.empty()) who += " " + f.via;
    // A connection that broke or went silent through a proxy may have done so
    // at either end: said of the connection, as a body cut off there is.
    if (!f.proxy && !f.via.empty() && is_said_of_connection(f.kind)) who = "the connection through the proxy " + f.via;
    if (f.kind == HttpFailureKind::ProxyRefused && f.status != 407) {
      const std::string why = f.status == 0 ? f.detail : status_text(f.status);
      const std::string_view did = proxy_could_not_reach(f.status) ? "could not reach" : "refused the connection to";
      text = fmt::format("{} {} {} ({})", who, did, service_name(e.service), why);
    } else {
      const std::string_view join = is_said_of_server(f.kind) ? " " : ": ";
      text = fmt::format("{}{}{}", who, join, describe_http_failure(f));
    }
  }
  if (!e.path.empty()) text = e.path + ": " + text;
  return text;
}

// The phrase of the two statuses a server says "later" with; the refusal
// that lasted quotes it, as its body's message may be anything.
std::string_view later_phrase(std::uint16_t status) {
  if (status == 429) return " (Too Many Requests)";
  if (status == 503) return " (Service Unavailable)";
  return "";
}

std::string lasted_text(std::chrono::seconds lasted) {
  const auto minutes = std::chrono::round<std::chrono::minutes>(lasted).count();
  if (minutes >= 2) return fmt::format("{} minutes", minutes);
  if (minutes == 1) return "a minute";
  return fmt::format("{} s", lasted.count());
}

// "the patch server answered 503: Service Unavailable" ("… answered 403
// through the proxy 127.0.0.1:3128: Forbidden"), or, for a refusal
// that lasted, "Data/a.pak: the patch server answered 503 (Service
// Unavailable) for 2 minutes; try again later".
std::string refused_text(const errors::Refused& e) {
  const std::string through = e.via.empty() ? std::string() : " through the proxy " + e.via;
  if (e.lasted.count() <= 0)
    return fmt::format("{} answered {}{}: {}", service_name(e.service), e.status, through, e.message);
  std::string text = fmt::format("{} answered {}{}{} for {}; try again later", service_name(e.service), e.status,
                                 later_phrase(e.status), through, lasted_text(e.lasted));
  if (!e.path.empty()) text = e.path + ": " + text;
  return text;
}

std::string text_of(const LauncherError& error) {
  return std::visit(
      base::Overloaded{
          [](const errors::Config& e) { return config::describe_config_error(e.error); },
          [](const errors::Io& e) { return e.error.text; },
          [](const errors::File& e) { return fmt::format("{}: {}", path_text(e.path), e.source.text); },
          [](const errors::Http& e) { return http_text(e); },
          [](const errors::Refused& e) { return refused_text(e); },
          [](const errors::Banned&) { return std::string("the account is banned"); },
          [](const errors::TwoFactor& e) {
            return fmt::format("two-factor sign-in: {}: {}", two_factor_refusal_debug(e.refusal), e.message);
          },
          [](const errors::Unconfirmed& e) { return "the email is not confirmed: " + e.message; },
          [](const errors::Missing& e) { return e.path + ": not on the patch server"; },
          [](const errors::NotAClient& e) {
            return path_text(e.folder) + ": not a client's app folder (no Binaries/Orvo.exe)";
          },
          [](const errors::UnsafePath& e) {
            return fmt::format("a patch names {}, which is not inside the client's folder", base::quote_text(e.path));
          },
          [](const errors::NotAList& e) {
            return fmt::format("{}: not the list it should be ({})", e.path, e.message);
          },
          [](const errors::Ahead& e) {
            return fmt::format("the install is at version {}, past the realm's latest ({}): make a new install",
                               e.installed, e.latest);
          },
          [](const errors::WrongFile& e) { return e.path + ": what was downloaded is not the file the patch names"; },
          [](const errors::NoTrust&) { return std::string("the realm's authority holds no certificate"); },
          [](const errors::Proton& e) { return fmt::format("Proton: {}", e.phrase); },
          [](const errors::NoSettings&) { return std::string("the realm's settings could not be read"); },
          [](const errors::Game& e) { return "the game: " + e.error.text; },
          [](const errors::Locked& e) { return "another launcher is installing in " + path_text(e.folder); },
          [](const errors::Playing& e) { return "a game started from " + path_text(e.folder) + " is running"; },
      },
      static_cast<const LauncherErrorVariant&>(error));
}

// Causes made elsewhere may hold any bytes; the chain handed out is valid
// UTF-8 throughout. The common case, a valid chain, is shared as it is.
std::shared_ptr<const Cause> repaired_chain(const std::shared_ptr<const Cause>& chain) {
  if (!chain) return nullptr;
  auto next = repaired_chain(chain->next);
  if (next == chain->next && base::is_valid_utf8(chain->text)) return chain;
  return std::make_shared<const Cause>(Cause{base::repair_utf8(chain->text), std::move(next)});
}

std::shared_ptr<const Cause> source_of(const LauncherError& error) {
  return std::visit(base::Overloaded{
                        [](const errors::Config& e) -> std::shared_ptr<const Cause> {
                          const auto code = config::config_error_source(e.error);
                          if (!code) return nullptr;
                          return std::make_shared<const Cause>(Cause{code->message(), nullptr});
                        },
                        [](const errors::Io& e) { return e.error.cause; },
                        [](const errors::File& e) { return as_cause(e.source); },
                        [](const errors::Http& e) {
                          return std::make_shared<const Cause>(
                              Cause{describe_http_failure(e.failure), http_failure_source(e.failure)});
                        },
                        [](const auto&) { return std::shared_ptr<const Cause>(); },
                    },
                    static_cast<const LauncherErrorVariant&>(error));
}

}  // namespace

std::string_view service_name(Service service) {
  switch (service) {
    case Service::Login: break;
    case Service::PatchServer: return "the patch server";
    case Service::RealmManager: return "the realm manager";
    case Service::CodeHost: return "the code host";
  }
  return "the login service";
}

std::string two_factor_refusal_debug(const TwoFactorRefusal& refusal) {
  return std::visit(
      base::Overloaded{
          [](const TwoFactorRefusal::WrongCode& w) { return fmt::format("WrongCode {{ left: {} }}", w.left); },
          [](const TwoFactorRefusal::Expired&) { return std::string("Expired"); },
          [](const TwoFactorRefusal::TooMany&) { return std::string("TooMany"); },
          [](const TwoFactorRefusal::SetUpFirst&) { return std::string("SetUpFirst"); },
          [](const TwoFactorRefusal::Off&) { return std::string("Off"); },
      },
      refusal.kind);
}

// Every text is repaired once here: the fields may hold any bytes, and these
// texts end up in JSON log lines, whose writer refuses invalid UTF-8.
std::string describe_launcher_error(const LauncherError& error) { return base::repair_utf8(text_of(error)); }

std::shared_ptr<const Cause> launcher_error_source(const LauncherError& error) {
  return repaired_chain(source_of(error));
}

}  // namespace orvo::launcher
