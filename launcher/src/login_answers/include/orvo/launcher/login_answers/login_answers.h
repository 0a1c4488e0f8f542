#pragma once
// The login service's answers.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "orvo/proto/json_read.h"

namespace orvo::launcher {

// One character of a session's account.
struct RealmCharacter {
  std::int32_t realm = 0;
  std::string name;
  std::uint8_t level = 0;
  std::string persona;
  std::optional<std::int64_t> last_played;  // Unix seconds

  friend bool operator==(const RealmCharacter&, const RealmCharacter&) = default;
};

// A signed-in session. Its formatter and stream form hide `token` and `device`.
struct Session {
  std::string token;
  std::uint64_t expires_in = 0;  // seconds
  std::vector<std::string> avatars;
  std::optional<std::int32_t> avatar_realm;
  std::vector<RealmCharacter> characters;
  bool second_factor = false;
  std::optional<std::string> device;
  std::optional<std::uint64_t> device_expires_in;  // seconds

  friend bool operator==(const Session&, const Session&) = default;
};

// The sign-in asks for a second factor. Its formatter hides `challenge`.
struct Challenge {
  std::string challenge;
  std::uint64_t expires_in = 0;  // seconds

  friend bool operator==(const Challenge&, const Challenge&) = default;
};

// The answer to account/register.
struct Registered {
  bool confirm_email = false;

  friend bool operator==(const Registered&, const Registered&) = default;
};

// The answer to account/standing.
struct Standing {
  bool banned = false;
  std::optional<std::int64_t> until;  // Unix seconds

  friend bool operator==(const Standing&, const Standing&) = default;
};

// The error body of an answer outside 200-299.
struct Refusal {
  std::string error;
  std::optional<std::int64_t> until;  // Unix seconds
  std::optional<std::string> code;
  std::optional<std::uint32_t> left;

  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// From the body text.
std::expected<Session, proto::ReadError> read_session(std::string_view body);
std::expected<Registered, proto::ReadError> read_registered(std::string_view body);
std::expected<Standing, proto::ReadError> read_standing(std::string_view body);
std::expected<Refusal, proto::ReadError> read_refusal(std::string_view body);

// From a value of parse_json_value (the sign-in answer).
std::expected<Session, proto::ReadError> read_session(const proto::JsonValue& value);
std::expected<Challenge, proto::ReadError> read_challenge(const proto::JsonValue& value);

// Debug forms with the secrets shown as ***.
std::string debug_text(const Session& session);
std::string debug_text(const Challenge& challenge);
std::ostream& operator<<(std::ostream& out, const Session& session);
std::ostream& operator<<(std::ostream& out, const Challenge& challenge);

}  // namespace orvo::launcher

template <>
struct fmt::formatter<orvo::launcher::Session> : fmt::formatter<std::string_view> {
  auto format(const orvo::launcher::Session& session, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(orvo::launcher::debug_text(session), ctx);
  }
};

template <>
struct fmt::formatter<orvo::launcher::Challenge> : fmt::formatter<std::string_view> {
  auto format(const orvo::launcher::Challenge& challenge, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(orvo::launcher::debug_text(challenge), ctx);
  }
};
