#pragma once
// LauncherError: the one error type of the launcher library, with its text,
// its cause and its sentences for users.

#include "orvo/config/config_error.h"
#include "orvo/launcher/errors/http_failure.h"
#include "orvo/launcher/errors/io_error.h"

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvo::launcher {

// Why the login service refused a two-factor step.
struct TwoFactorRefusal {
  // clang-format off
  struct WrongCode { std::uint32_t left = 0; };
  struct Expired {};
  struct TooMany {};
  struct SetUpFirst {};
  struct Off {};
  // clang-format on
  using Kind = std::variant<WrongCode, Expired, TooMany, SetUpFirst, Off>;

  Kind kind;
};

// "WrongCode { left: 2 }", or the bare name of the other refusals.
std::string two_factor_refusal_debug(const TwoFactorRefusal& refusal);

// The service a request went to: the texts of Http and Refused begin with its
// name, so a failure is blamed on the server that failed.
enum class Service : std::uint8_t { Login, PatchServer, RealmManager, CodeHost };

// "the login service", "the patch server", "the realm manager", "the code host".
std::string_view service_name(Service service);

// No variant carries a password, a two-factor code or a session token: the
// texts of these errors go to logs and to the screen.
namespace errors {
// clang-format off
struct Config { config::ConfigError error; };
struct Io { IoError error; };
struct File { std::filesystem::path path; IoError source; };
// `path`: the file being downloaded, named first in the text; empty for a
// request that is not for a file.
struct Http { HttpFailure failure; Service service = Service::Login; std::string path = {}; };
// `message` is never markup nor a page of text (see refusal_message);
// `via`: the proxy the answer came through (HOST:PORT), empty when direct.
struct Refused {
  std::uint16_t status = 0; std::string message; Service service = Service::Login; std::string via = {};
};
struct Banned { std::optional<std::int64_t> until; };
struct TwoFactor { TwoFactorRefusal refusal; std::string message; };
struct Unconfirmed { std::string message; };
struct Missing { std::string path; };          // a patch-server path
struct NotAClient { std::filesystem::path folder; };
struct UnsafePath { std::string path; };       // as the patch list gives it
struct NotAList { std::string path; std::string message; };
struct Ahead { std::uint32_t installed = 0; std::uint32_t latest = 0; };
struct WrongFile { std::string path; };
struct NoTrust {};
struct Proton { std::string_view phrase; };    // always a static text
struct NoSettings {};
struct Game { IoError error; };
struct Locked { std::filesystem::path folder; };  // another installer holds the folder's lock
struct Playing { std::filesystem::path folder; };  // a game started from the install folder runs
// clang-format on
}  // namespace errors

// Each variant is a plain struct; test with std::holds_alternative / std::get_if
// on the error itself, e.g. std::get_if<LauncherError::Missing>(&error).
using LauncherErrorVariant =
    std::variant<errors::Config, errors::Io, errors::File, errors::Http, errors::Refused, errors::Banned,
                 errors::TwoFactor, errors::Unconfirmed, errors::Missing, errors::NotAClient, errors::UnsafePath,
                 errors::NotAList, errors::Ahead, errors::WrongFile, errors::NoTrust, errors::Proton,
                 errors::NoSettings, errors::Game, errors::Locked, errors::Playing>;

struct LauncherError : LauncherErrorVariant {
  using LauncherErrorVariant::LauncherErrorVariant;
  // A configuration error travels inside LauncherError unchanged.
  LauncherError(config::ConfigError error)  // NOLINT: implicit by design
      : LauncherErrorVariant(errors::Config{std::move(error)}) {}

  using Config = errors::Config;
  using Io = errors::Io;
  using File = errors::File;
  using Http = errors::Http;
  using Refused = errors::Refused;
  using Banned = errors::Banned;
  using TwoFactor = errors::TwoFactor;
  using Unconfirmed = errors::Unconfirmed;
  using Missing = errors::Missing;
  using NotAClient = errors::NotAClient;
  using UnsafePath = errors::UnsafePath;
  using NotAList = errors::NotAList;
  using Ahead = errors::Ahead;
  using WrongFile = errors::WrongFile;
  using NoTrust = errors::NoTrust;
  using Proton = errors::Proton;
  using NoSettings = errors::NoSettings;
  using Game = errors::Game;
  using Locked = errors::Locked;
  using Playing = errors::Playing;
};

template <class T>
using Result = std::expected<T, LauncherError>;

// The error's text: a short lower-case phrase without a final period (or the
// wrapped error's own text for Config and Io). Always valid UTF-8.
std::string describe_launcher_error(const LauncherError& error);

// The error beneath this one, or null. Config and Io are transparent: their
// source is the wrapped error's own cause, never the wrapped error itself.
std::shared_ptr<const Cause> launcher_error_source(const LauncherError& error);

// The sentence the window shows for a failed job; reads the wall clock for a
// ban with an end. friendly_message_at takes "now" (Unix seconds) instead.
std::string friendly_message(const LauncherError& error);
std::string friendly_message_at(const LauncherError& error, std::int64_t now);

// One of six fixed phrases for a failed service check (lower case, no period).
std::string_view failure_phrase(const LauncherError& error);

// Trimmed of White_Space, first character upper-cased (full mapping), "."
// appended unless it ends with ".", "!" or "?"; blank gives "".
std::string as_sentence(std::string_view text);

// Why a file or folder could not be written, in a few plain words the
// player can act on ("it is a folder, not a file", "the disk is read-only",
// "permission denied"), else the system's own text lower-cased. Always
// valid UTF-8.
std::string write_failure_words(const IoError& error);

// A failed name look-up, by raw code (11001-11004) or by its text.
bool is_dns_failure(const IoError& error);

// The time left of a ban, "1 day 2 hours 3 minutes"; at least one part.
std::string ban_time_text(std::int64_t until, std::int64_t now);

}  // namespace orvo::launcher

template <>
struct fmt::formatter<orvo::launcher::LauncherError> : fmt::formatter<std::string_view> {
  auto format(const orvo::launcher::LauncherError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(orvo::launcher::describe_launcher_error(e), ctx);
  }
};
