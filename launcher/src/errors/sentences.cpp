#include "orvo/launcher/errors/error.h"

#include "orvo/base/overloaded.h"
#include "orvo/base/utf8.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <ctime>
#include <limits>
#include <system_error>

namespace orvo::launcher {
namespace {

// Every fixed sentence and phrase the user can see, in one place.
namespace text {
constexpr std::string_view cant_reach =
    "Can't reach the realm right now. Check your internet connection, or try again in a few "
    "minutes: the realm may be restarting.";
constexpr std::string_view look_up =
    "This computer can't look up the realm's address (DNS). If the realm is new, your network may "
    "not know it yet: try again in a few minutes, or restart your router.";
constexpr std::string_view not_verified =
    "The realm's server could not be verified, so the launcher did not talk to it. Something on "
    "your network may be in the way, or this launcher is out of date.";
// A certificate refused for its dates: the clock of the computer is the
// usual cause (a flat battery, a dual boot, a restored snapshot).
constexpr std::string_view not_yet_valid =
    "The realm's server could not be verified: its certificate is not valid yet by this computer's date and time "
    "({}). Check this computer's clock.";
constexpr std::string_view expired =
    "The realm's server could not be verified: its certificate has expired by this computer's date and time ({}). "
    "Check this computer's clock; if it is right, the realm's staff must renew the certificate.";
constexpr std::string_view code_host_not_yet_valid =
    "the code host's certificate is not valid yet by this computer's date and time ({})";
constexpr std::string_view code_host_expired =
    "the code host's certificate has expired by this computer's date and time ({})";
constexpr std::string_view proton_check_clock =
    "Check this computer's clock, then try again, or install umu-launcher (or Wine).";
constexpr std::string_view talk_failed = "Something went wrong talking to the realm. Try again in a few minutes.";
constexpr std::string_view broke_off =
    "The download from the realm's patch server broke off. Press the button again: it picks up where it stopped.";

constexpr std::string_view proxy_wants_password =
    "The proxy{} asks for a user name and password. Put them in its address "
    "(http://USER:PASSWORD@HOST:PORT), or ask whoever runs your network.";
constexpr std::string_view proxy_password_not_taken =
    "The proxy{} did not take the user name and password in its address. Check them, or ask whoever runs your "
    "network.";
constexpr std::string_view proxy_refused =
    "The proxy{} did not let the launcher reach the realm. Ask whoever runs your network, or try without the proxy.";
constexpr std::string_view proxy_cannot_reach =
    "The proxy{} could not reach the realm's server. Try again in a few minutes; if it goes on, ask whoever runs your "
    "network.";

constexpr std::string_view may_not_write =
    "The launcher may not write to {}. Choose another install location in Settings.";
constexpr std::string_view disk_full = "The disk is full where Orvo installs ({}). Free some space, then try again.";
constexpr std::string_view read_only_disk = "{} is on a read-only disk. Choose another install location in Settings.";
constexpr std::string_view not_written = "A file could not be written: {} ({}).";
constexpr std::string_view wrong_password = "Wrong account name or password.";
constexpr std::string_view banned = "This account is banned.";
constexpr std::string_view no_registration = "This realm is not taking new accounts.";
constexpr std::string_view too_many_tries = "Too many tries. Wait a little, then try again.";
constexpr std::string_view server_problem = "The realm had a problem on its side. Try again in a few minutes.";
constexpr std::string_view banned_for = "This account is banned for {} more.";
constexpr std::string_view one_more_try = "That code is not right. One more try.";
constexpr std::string_view more_tries = "That code is not right. {} more tries.";
constexpr std::string_view challenge_expired = "The sign-in ran out of time or tries: enter your password again.";
constexpr std::string_view too_many_codes = "Too many wrong codes. Wait 15 minutes, then try again.";
constexpr std::string_view set_up_first =
    "Staff accounts sign in with two-factor. Turn it on on the website's account page first, then "
    "sign in here.";
constexpr std::string_view codes_off = "The realm cannot check codes just now. Try again in a few minutes.";
constexpr std::string_view no_patch_list =
    "The realm has no patch list out yet, so Orvo can't be installed or updated. Try again later.";
constexpr std::string_view file_missing =
    "A file of the update is missing on the realm's patch server ({}). Try again later, or tell the "
    "realm's staff.";
constexpr std::string_view not_installed = "The game is not installed there yet. Install it first.";
constexpr std::string_view list_unreadable = "The realm's update list could not be read. Try again in a few minutes.";
constexpr std::string_view install_ahead = "This install is newer than the realm's. Verify & repair it in Settings.";
constexpr std::string_view damaged_download =
    "A download came in damaged. Press the button again: it picks up where it stopped.";
constexpr std::string_view installing_elsewhere =
    "Another launcher is installing in {}. Wait for it to finish, then try again.";
// The game's start: one game at a time per install folder.
constexpr std::string_view playing_elsewhere =
    "A game started from {} is still running: one game at a time plays from an install folder. Close it, "
    "then try again.";
constexpr std::string_view proton_failed =
    "Proton could not be downloaded. Try again later, or install umu-launcher (or Wine).";

// The Proton download asks the code host, not the realm: its transport
// failures say so, in the same four classes.
constexpr std::string_view proton_transport = "Proton could not be downloaded: {}. {}";
constexpr std::string_view code_host_no_answer = "the code host does not answer";
constexpr std::string_view code_host_look_up = "this computer can't look up the code host's address (DNS)";
constexpr std::string_view code_host_not_verified = "the code host's server could not be verified";
constexpr std::string_view code_host_talk_failed = "something went wrong talking to the code host";
constexpr std::string_view proton_check_network =
    "Check your internet connection, then try again, or install umu-launcher (or Wine).";
constexpr std::string_view proton_in_the_way =
    "Something on your network may be in the way: try again later, or install umu-launcher (or Wine).";
constexpr std::string_view proton_try_later = "Try again later, or install umu-launcher (or Wine).";

constexpr std::string_view phrase_server_error = "an error on its side";
constexpr std::string_view phrase_too_many = "too many requests";
constexpr std::string_view phrase_wrong_answer = "an answer it should not give";
constexpr std::string_view phrase_no_answer = "no answer";
constexpr std::string_view phrase_look_up = "its address can't be looked up";
constexpr std::string_view phrase_not_trusted = "its certificate is not trusted";
constexpr std::string_view phrase_clock = "its certificate is not valid by this computer's clock";
constexpr std::array<std::string_view, 12> months{"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
}  // namespace text

enum class TransportClass { NoAnswer, LookUp, NotTrusted, Clock, BrokeOff, Other };

TransportClass classify(const HttpFailure& f) {
  using K = HttpFailureKind;
  switch (f.kind) {
    case K::Timeout:
    case K::ConnectionFailed:
    case K::BodyStalled: return TransportClass::NoAnswer;
    case K::Io: return f.io && is_dns_failure(*f.io) ? TransportClass::LookUp : TransportClass::NoAnswer;
    case K::HostNotFound: return TransportClass::LookUp;
    // A body that stopped coming is no answer; one cut off is a broken download.
    case K::BrokeOff:
      return f.io && f.io->code == std::errc::timed_out ? TransportClass::NoAnswer : TransportClass::BrokeOff;
    case K::TlsProtocol:
      return f.certificate_dates == CertificateDates::InForce ? TransportClass::NotTrusted : TransportClass::Clock;
    case K::TlsSetup:
    case K::Pem:
    case K::TlsRequired: return TransportClass::NotTrusted;
    default: return TransportClass::Other;
  }
}

bool is_unreachable(const IoError& e) {
  const IoKind kind = io_kind(e);
  return kind == IoKind::ConnectionRefused || kind == IoKind::TimedOut;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string fill(std::string_view pattern, std::string_view value) { return fmt::format(fmt::runtime(pattern), value); }

// The computer's date and time as its own clock shows them, in its time
// zone ("17 December 2026 21:41 CET"); the month's name in English whatever
// the locale, as every other text here.
std::string local_time_text(std::int64_t now) {
  const auto seconds = static_cast<std::time_t>(now);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr || local.tm_mon < 0 || local.tm_mon > 11) {
    return fmt::format("{} seconds after 1970 began", now);
  }
  std::string out =
      fmt::format("{} {} {} {:02}:{:02}", local.tm_mday, text::months.at(static_cast<std::size_t>(local.tm_mon)),
                  local.tm_year + 1900, local.tm_hour, local.tm_min);
  if (local.tm_zone != nullptr && *local.tm_zone != '\0') out += fmt::format(" {}", local.tm_zone);
  return out;
}

std::string clock_sentence(const HttpFailure& f, std::int64_t now) {
  const bool early = f.certificate_dates == CertificateDates::NotYetValid;
  return fill(early ? text::not_yet_valid : text::expired, local_time_text(now));
}

std::string transport_sentence(const HttpFailure& f, std::int64_t now) {
  switch (classify(f)) {
    case TransportClass::NoAnswer: return std::string(text::cant_reach);
    case TransportClass::LookUp: return std::string(text::look_up);
    case TransportClass::NotTrusted: return std::string(text::not_verified);
    case TransportClass::Clock: return clock_sentence(f, now);
    case TransportClass::BrokeOff: return std::string(text::broke_off);
    case TransportClass::Other: break;
  }
  return std::string(text::talk_failed);
}

// The proxy said no: the player's network is in the way, not the realm.
std::string proxy_refused_sentence(const HttpFailure& f) {
  const std::string proxy = f.via.empty() ? std::string() : " " + f.via;
  if (f.status == 407)
    return fill(f.detail == proxy_password_refused ? text::proxy_password_not_taken : text::proxy_wants_password,
                proxy);
  // Its 502, 503 or 504: the server is down or out of its reach, not barred by its rules.
  return fill(proxy_could_not_reach(f.status) ? text::proxy_cannot_reach : text::proxy_refused, proxy);
}

std::string proton_transport_sentence(const HttpFailure& f, std::int64_t now) {
  const auto said = [](std::string_view what, std::string_view advice) {
    return fmt::format(fmt::runtime(text::proton_transport), what, advice);
  };
  switch (classify(f)) {
    case TransportClass::NoAnswer: return said(text::code_host_no_answer, text::proton_check_network);
    case TransportClass::LookUp: return said(text::code_host_look_up, text::proton_check_network);
    case TransportClass::NotTrusted: return said(text::code_host_not_verified, text::proton_in_the_way);
    case TransportClass::Clock: {
      const bool early = f.certificate_dates == CertificateDates::NotYetValid;
      return said(fill(early ? text::code_host_not_yet_valid : text::code_host_expired, local_time_text(now)),
                  text::proton_check_clock);
    }
    case TransportClass::BrokeOff:
    case TransportClass::Other: break;
  }
  return said(text::code_host_talk_failed, text::proton_try_later);
}

std::string refused_sentence(const errors::Refused& e) {
  if (e.status == 401) return std::string(text::wrong_password);
  if (e.status == 403) {
    if (contains(e.message, "banned")) return std::string(text::banned);
    if (contains(e.message, "registration")) return std::string(text::no_registration);
    return as_sentence(e.message);
  }
  // A patch server that kept saying "later" is busy, not refusing the player's tries.
  if (e.lasted.count() > 0) return std::string(text::server_problem);
  if (e.status == 429) return std::string(text::too_many_tries);
  if (e.status >= 500 && e.status <= 599) return std::string(text::server_problem);
  return as_sentence(e.message);
}

std::string two_factor_sentence(const TwoFactorRefusal& refusal) {
  return std::visit(base::Overloaded{
                        [](const TwoFactorRefusal::WrongCode& w) {
                          if (w.left == 1) return std::string(text::one_more_try);
                          return fill(text::more_tries, fmt::format("{}", w.left));
                        },
                        [](const TwoFactorRefusal::Expired&) { return std::string(text::challenge_expired); },
                        [](const TwoFactorRefusal::TooMany&) { return std::string(text::too_many_codes); },
                        [](const TwoFactorRefusal::SetUpFirst&) { return std::string(text::set_up_first); },
                        [](const TwoFactorRefusal::Off&) { return std::string(text::codes_off); },
                    },
                    refusal.kind);
}

// The code a write failed with, compared as a condition, so the platform's
// own codes map too.
std::error_code write_failure_code(const IoError& e) {
  return e.raw_os_error && e.code.category() != std::system_category() && e.code.category() != std::generic_category()
             ? std::error_code(*e.raw_os_error, std::system_category())
             : e.code;
}

std::string file_sentence(const errors::File& e) {
  const std::string path = path_text(e.path);
  // A disk that takes no writes is as final as no permission: the same advice.
  if (write_failure_code(e.source) == std::errc::read_only_file_system) return fill(text::read_only_disk, path);
  switch (io_kind(e.source)) {
    case IoKind::PermissionDenied: return fill(text::may_not_write, path);
    case IoKind::StorageFull: return fill(text::disk_full, path);
    default: return fmt::format(fmt::runtime(text::not_written), path, write_failure_words(e.source));
  }
}

std::string sentence_at(const LauncherError& error, std::int64_t now) {
  const auto own_text = [&error] { return as_sentence(describe_launcher_error(error)); };
  return std::visit(
      base::Overloaded{
          [&](const errors::Config&) { return own_text(); },
          [&](const errors::Io& e) { return is_unreachable(e.error) ? std::string(text::cant_reach) : own_text(); },
          [](const errors::File& e) { return file_sentence(e); },
          [now](const errors::Http& e) {
            if (e.service == Service::CodeHost) return proton_transport_sentence(e.failure, now);
            if (e.failure.kind == HttpFailureKind::ProxyRefused) return proxy_refused_sentence(e.failure);
            return transport_sentence(e.failure, now);
          },
          [](const errors::Refused& e) { return refused_sentence(e); },
          [now](const errors::Banned& e) {
            if (!e.until) return std::string(text::banned);
            return fill(text::banned_for, ban_time_text(*e.until, now));
          },
          [](const errors::TwoFactor& e) { return two_factor_sentence(e.refusal); },
          [](const errors::Unconfirmed& e) { return as_sentence(e.message); },
          [](const errors::Missing& e) {
            if (e.path == "versions.json") return std::string(text::no_patch_list);
            return fill(text::file_missing, e.path);
          },
          [](const errors::NotAClient&) { return std::string(text::not_installed); },
          [&](const errors::UnsafePath&) { return own_text(); },
          [](const errors::NotAList&) { return std::string(text::list_unreadable); },
          [](const errors::Ahead&) { return std::string(text::install_ahead); },
          [](const errors::WrongFile&) { return std::string(text::damaged_download); },
          [&](const errors::NoTrust&) { return own_text(); },
          [](const errors::Proton&) { return std::string(text::proton_failed); },
          [&](const errors::NoSettings&) { return own_text(); },
          [&](const errors::Game&) { return describe_launcher_error(error); },
          [](const errors::Locked& e) { return fill(text::installing_elsewhere, path_text(e.folder)); },
          [](const errors::Playing& e) { return fill(text::playing_elsewhere, path_text(e.folder)); },
      },
      static_cast<const LauncherErrorVariant&>(error));
}

std::int64_t unix_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

void append_part(std::string& out, std::int64_t count, std::string_view unit) {
  if (count == 0) return;
  if (!out.empty()) out += ' ';
  if (count == 1) {
    out += fmt::format("1 {}", unit);
  } else {
    out += fmt::format("{} {}s", count, unit);
  }
}

}  // namespace

// Repaired here too: the fields (a path, a service's message) may hold any bytes.
std::string friendly_message_at(const LauncherError& error, std::int64_t now) {
  return base::repair_utf8(sentence_at(error, now));
}

std::string friendly_message(const LauncherError& error) { return friendly_message_at(error, unix_now()); }

std::string_view failure_phrase(const LauncherError& error) {
  if (const auto* refused = std::get_if<errors::Refused>(&error)) {
    if (refused->status >= 500 && refused->status <= 599) return text::phrase_server_error;
    if (refused->status == 429) return text::phrase_too_many;
    return text::phrase_wrong_answer;
  }
  if (const auto* http = std::get_if<errors::Http>(&error)) {
    switch (classify(http->failure)) {
      case TransportClass::NoAnswer: return text::phrase_no_answer;
      case TransportClass::LookUp: return text::phrase_look_up;
      case TransportClass::NotTrusted: return text::phrase_not_trusted;
      case TransportClass::Clock: return text::phrase_clock;
      case TransportClass::BrokeOff: return text::phrase_no_answer;
      case TransportClass::Other: return text::phrase_wrong_answer;
    }
  }
  if (const auto* io = std::get_if<errors::Io>(&error)) {
    return is_unreachable(io->error) ? text::phrase_no_answer : text::phrase_wrong_answer;
  }
  return text::phrase_wrong_answer;
}

std::string as_sentence(std::string_view input) {
  const std::string repaired = base::repair_utf8(input);
  const std::string_view rest = base::trim_white_space(repaired);
  if (rest.empty()) return {};

  const auto first = base::decode_code_point(rest);
  if (!first) return {};  // cannot happen: the text was repaired
  std::string out = base::full_upper_case(first->value);
  out.append(rest.substr(first->length));
  const char last = out.back();
  if (last != '.' && last != '!' && last != '?') out += '.';
  return out;
}

std::string write_failure_words(const IoError& e) {
  const std::error_code code = write_failure_code(e);
  if (code == std::errc::not_a_directory || code == std::errc::file_exists) return "it is a file, not a folder";
  if (code == std::errc::is_a_directory) return "it is a folder, not a file";
  if (code == std::errc::read_only_file_system) return "the disk is read-only";
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) return "permission denied";
  std::string own = base::repair_utf8(e.text);
  for (char& c : own) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return own;
}

bool is_dns_failure(const IoError& error) {
  if (error.raw_os_error && *error.raw_os_error >= 11001 && *error.raw_os_error <= 11004) return true;
  return contains(error.text, "failed to lookup address information");
}

std::string ban_time_text(std::int64_t until, std::int64_t now) {
  // Seconds left, saturating: any pair of 64-bit values gives a text.
  std::int64_t seconds = 0;
  if (until > now && __builtin_sub_overflow(until, now, &seconds)) {
    seconds = std::numeric_limits<std::int64_t>::max();
  }
  if (seconds < 0) seconds = 0;

  std::int64_t minutes = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
  if (minutes < 1) minutes = 1;

  std::string out;
  append_part(out, minutes / 1440, "day");
  append_part(out, minutes / 60 % 24, "hour");
  append_part(out, minutes % 60, "minute");
  return out;
}

}  // namespace orvo::launcher
