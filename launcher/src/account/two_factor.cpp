/*
 * Builds the pieces of a two-factor sign-in: a challenge whose deadline is now plus expires_in on
 * the steady clock, saturating instead of wrapping; typed recovery codes brought to one canonical
 * form, either six digits or sixteen characters of the recovery alphabet; a label naming the
 * build's system; and a debug text that hides the challenge itself.
 */
#include "orvo/launcher/account/two_factor.h"

#include "orvo/base/quote.h"
#include "orvo/base/utf8.h"

#include <fmt/format.h>

#include <cstdint>
#include <ostream>

namespace orvo::launcher {

namespace {

using std::chrono::steady_clock;

// now + seconds, saturating at time_point::max(). expires_in is unsigned 64-bit
// and the clock counts signed 64-bit nanoseconds, so the room left is compared
// in whole seconds before anything is converted.
steady_clock::time_point add_saturating(steady_clock::time_point now, std::uint64_t seconds) {
  using std::chrono::duration_cast;
  // While now is non-negative, max() - now cannot overflow; for a negative now it could, so the
  // room is taken as duration::max(), which is less than the true room.
  const steady_clock::duration room =
      now.time_since_epoch().count() >= 0 ? steady_clock::time_point::max() - now : steady_clock::duration::max();
  // Truncating to whole seconds never overstates the room, so a value that passes the test below
  // also fits once it is converted to the clock's ticks.
  const auto room_seconds = static_cast<std::uint64_t>(duration_cast<std::chrono::seconds>(room).count());
  if (seconds > room_seconds) return steady_clock::time_point::max();
  return now + duration_cast<steady_clock::duration>(std::chrono::seconds(static_cast<std::int64_t>(seconds)));
}

// Thirty-one characters: the digits 2 to 9 and the capitals without I, L and O.
constexpr std::string_view recovery_alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";

bool all_of(std::string_view text, bool (*accept)(char)) {
  for (const char c : text)
    if (!accept(c)) return false;
  return true;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_recovery_character(char c) { return recovery_alphabet.find(c) != std::string_view::npos; }

}  // namespace

TwoFactorChallenge TwoFactorChallenge::create(std::string_view account, Challenge challenge,
                                              std::chrono::steady_clock::time_point now) {
  return TwoFactorChallenge{
      .account = std::string(account),
      .challenge = std::move(challenge.challenge),
      .deadline = add_saturating(now, challenge.expires_in),
      .trust = false,
  };
}

// Hyphens and white space are dropped and letters are raised, so "abcd-efgh jkmn pqrs" becomes
// "ABCDEFGHJKMNPQRS" and "123 456" becomes "123456"; invalid UTF-8, empty input or any other
// length gives nullopt.
std::optional<std::string> normalize_recovery_code(std::string_view typed) {
  std::string code;
  while (!typed.empty()) {
    const auto decoded = base::decode_code_point(typed);
    if (!decoded) return std::nullopt;
    typed.remove_prefix(decoded->length);
    const char32_t c = decoded->value;
    if (c == U'-' || base::is_white_space(c)) continue;
    // Neither accepted form holds anything but ASCII, so any other code
    // point (a full-width or Arabic-Indic digit) ends it here.
    if (c > 0x7F) return std::nullopt;
    char ascii = static_cast<char>(c);
    if (ascii >= 'a' && ascii <= 'z') ascii = static_cast<char>(ascii - 'a' + 'A');
    code += ascii;
  }
  if (code.size() == 6 && all_of(code, is_ascii_digit)) return code;
  // A sixteen-character code needs no letter: the digits 2 to 9 pass, but a 0 or a 1 fails.
  if (code.size() == 16 && all_of(code, is_recovery_character)) return code;
  return std::nullopt;
}

std::string device_label() {
#if defined(__APPLE__)
  constexpr std::string_view system = "macOS";
#elif defined(__linux__)
  constexpr std::string_view system = "Linux";
#elif defined(__FreeBSD__)
  constexpr std::string_view system = "FreeBSD";
#else
  constexpr std::string_view system = "an unknown system";
#endif
  return fmt::format("Orvo launcher on {}", system);
}

std::string debug_text(const TwoFactorChallenge& challenge) {
  // A saturated deadline prints as "max" rather than as its tick count.
  const bool never = challenge.deadline == std::chrono::steady_clock::time_point::max();
  const std::string deadline =
      never ? std::string("max") : fmt::format("{}ns", challenge.deadline.time_since_epoch().count());
  return fmt::format("TwoFactorChallenge {{ account: {}, challenge: ***, deadline: {}, trust: {} }}",
                     base::quote_text(challenge.account), deadline, challenge.trust);
}

std::ostream& operator<<(std::ostream& out, const TwoFactorChallenge& challenge) {
  return out << debug_text(challenge);
}

}  // namespace orvo::launcher
