#pragma once
// Two-factor support for the sign-in pages: the waiting challenge, the clean-up
// of a typed code, and the label a trusted computer is remembered under.

#include "orvo/launcher/login_answers/login_answers.h"

#include <fmt/format.h>

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::launcher {

// A sign-in that waits for its second factor. Held in memory only; its
// formatter and stream form show the challenge as ***.
struct TwoFactorChallenge {
  std::string account;
  std::string challenge;
  std::chrono::steady_clock::time_point deadline;
  bool trust = false;

  // deadline = now + the challenge's expires_in, or time_point::max() when
  // that cannot be represented.
  static TwoFactorChallenge create(std::string_view account, Challenge challenge,
                                   std::chrono::steady_clock::time_point now);
};

// Removes every "-" and White_Space code point, upper-cases ASCII letters,
// then accepts 6 ASCII digits or 16 characters of
// "23456789ABCDEFGHJKMNPQRSTUVWXYZ". Anything else (invalid UTF-8 included)
// gives none.
std::optional<std::string> normalize_recovery_code(std::string_view typed);

// "Orvo launcher on <operating system>".
std::string device_label();

std::string debug_text(const TwoFactorChallenge& challenge);
std::ostream& operator<<(std::ostream& out, const TwoFactorChallenge& challenge);

}  // namespace orvo::launcher

template <>
struct fmt::formatter<orvo::launcher::TwoFactorChallenge> : fmt::formatter<std::string_view> {
  auto format(const orvo::launcher::TwoFactorChallenge& challenge, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(orvo::launcher::debug_text(challenge), ctx);
  }
};
