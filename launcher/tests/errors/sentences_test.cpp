#include "orvo/launcher/errors/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

namespace orvo::launcher {
namespace {

constexpr std::int64_t kNow = 1'750'000'000;

constexpr std::string_view kCantReach =
    "Can't reach the realm right now. Check your internet connection, or try again in a few minutes: "
    "the realm may be restarting.";
constexpr std::string_view kLookUp =
    "This computer can't look up the realm's address (DNS). If the realm is new, your network may not "
    "know it yet: try again in a few minutes, or restart your router.";
constexpr std::string_view kNotVerified =
    "The realm's server could not be verified, so the launcher did not talk to it. Something on your "
    "network may be in the way, or this launcher is out of date.";
constexpr std::string_view kTalkFailed = "Something went wrong talking to the realm. Try again in a few minutes.";

constexpr std::string_view kNoAnswer = "no answer";
constexpr std::string_view kWrongAnswer = "an answer it should not give";
constexpr std::string_view kCantLookUp = "its address can't be looked up";
constexpr std::string_view kNotTrusted = "its certificate is not trusted";

IoError os_error(int raw, std::string text = "os error") {
  IoError e = io_error_from_errno(raw);
  e.text = std::move(text);
  return e;
}

struct Row {
  std::string name;
  LauncherError error;
  std::string sentence;
  std::string_view phrase;
};

TEST(FriendlyMessage, SentenceAndPhraseTable) {
  using E = LauncherError;
  using R = TwoFactorRefusal;
  const Row rows[] = {
      {"401", E::Refused{401, "banned registration"}, "Wrong account name or password.", kWrongAnswer},
      {"403 both", E::Refused{403, "registration closed, you are banned"}, "This account is banned.", kWrongAnswer},
      {"403 registration", E::Refused{403, "registration is closed"}, "This realm is not taking new accounts.", kWrongAnswer},
      {"403 capital R", E::Refused{403, "Registration is closed"}, "Registration is closed.", kWrongAnswer},
      {"403 neither", E::Refused{403, "  not allowed  "}, "Not allowed.", kWrongAnswer},
      {"429", E::Refused{429, "slow down"}, "Too many tries. Wait a little, then try again.", "too many requests"},
      {"500", E::Refused{500, "x"}, "The realm had a problem on its side. Try again in a few minutes.", "an error on its side"},
      {"599", E::Refused{599, "x"}, "The realm had a problem on its side. Try again in a few minutes.", "an error on its side"},
      {"600", E::Refused{600, "odd status"}, "Odd status.", kWrongAnswer},
      {"400 empty", E::Refused{400, ""}, "", kWrongAnswer},
      {"200 unreadable", E::Refused{200, "an unreadable answer"}, "An unreadable answer.", kWrongAnswer},
      {"banned", E::Banned{}, "This account is banned.", kWrongAnswer},
      {"banned 90 s", E::Banned{kNow + 90}, "This account is banned for 2 minutes more.", kWrongAnswer},
      {"banned past", E::Banned{kNow - 60}, "This account is banned for 1 minute more.", kWrongAnswer},
      {"wrong code 0", E::TwoFactor{{R::WrongCode{0}}, "m"}, "That code is not right. 0 more tries.", kWrongAnswer},
      {"wrong code 1", E::TwoFactor{{R::WrongCode{1}}, "m"}, "That code is not right. One more try.", kWrongAnswer},
      {"wrong code 2", E::TwoFactor{{R::WrongCode{2}}, "m"}, "That code is not right. 2 more tries.", kWrongAnswer},
      {"expired", E::TwoFactor{{R::Expired{}}, "m"}, "The sign-in ran out of time or tries: enter your password again.", kWrongAnswer},
      {"too many codes", E::TwoFactor{{R::TooMany{}}, "m"}, "Too many wrong codes. Wait 15 minutes, then try again.", kWrongAnswer},
      {"set up first", E::TwoFactor{{R::SetUpFirst{}}, "m"},
       "Staff accounts sign in with two-factor. Turn it on on the website's account page first, then sign in here.", kWrongAnswer},
      {"2fa off", E::TwoFactor{{R::Off{}}, "m"}, "The realm cannot check codes just now. Try again in a few minutes.", kWrongAnswer},
      {"unconfirmed", E::Unconfirmed{"confirm your email first"}, "Confirm your email first.", kWrongAnswer},
      {"missing list", E::Missing{"versions.json"},
       "The realm has no patch list out yet, so Orvo can't be installed or updated. Try again later.", kWrongAnswer},
      {"missing file", E::Missing{"x/versions.json"},
       "A file of the update is missing on the realm's patch server (x/versions.json). Try again later, or tell the realm's staff.", kWrongAnswer},
      {"not a client", E::NotAClient{"/opt/orvo"}, "The game is not installed there yet. Install it first.", kWrongAnswer},
      {"unsafe path", E::UnsafePath{"../x"},
       "A patch names \"../x\", which is not inside the client's folder.", kWrongAnswer},
      {"not a list", E::NotAList{"versions.json", "m"}, "The realm's update list could not be read. Try again in a few minutes.", kWrongAnswer},
      {"ahead", E::Ahead{12, 9}, "This install is newer than the realm's. Verify & repair it in Settings.", kWrongAnswer},
      {"wrong file", E::WrongFile{"a"}, "A download came in damaged. Press the button again: it picks up where it stopped.", kWrongAnswer},
      {"proton", E::Proton{"no build"}, "Proton could not be downloaded. Try again later, or install umu-launcher (or Wine).", kWrongAnswer},
      {"file denied", E::File{"/g/o", os_error(EACCES)},
       "The launcher may not write to /g/o. Choose another install location in Settings.", kWrongAnswer},
      {"file full", E::File{"/g/o", os_error(ENOSPC)},
       "The disk is full where Orvo installs (/g/o). Free some space, then try again.", kWrongAnswer},
      {"file other", E::File{"/g/o", os_error(EISDIR)}, "A file could not be written: /g/o (it is a folder, not a file).",
       kWrongAnswer},
      {"io refused", E::Io{os_error(ECONNREFUSED)}, std::string(kCantReach), kNoAnswer},
      {"io timed out", E::Io{io_error_with_text(std::make_error_code(std::errc::timed_out), "body data reading stalled")},
       std::string(kCantReach), kNoAnswer},
      {"io denied", E::Io{os_error(EACCES, "permission denied")}, "Permission denied.", kWrongAnswer},
      {"http 11001", E::Http{HttpFailure::io_failure(os_error(11001, "No such host is known."))}, std::string(kLookUp), kCantLookUp},
      {"http dns text", E::Http{HttpFailure::io_failure(os_error(EIO, "failed to lookup address information: Name or service not known"))},
       std::string(kLookUp), kCantLookUp},
      {"http refused", E::Http{HttpFailure::io_failure(os_error(ECONNREFUSED))}, std::string(kCantReach), kNoAnswer},
      {"http other io", E::Http{HttpFailure::io_failure(os_error(EIO))}, std::string(kCantReach), kNoAnswer},
      {"http timeout", E::Http{HttpFailure::timed_out(TimeoutKind::Connect)}, std::string(kCantReach), kNoAnswer},
      {"http connect", E::Http{HttpFailure::of(HttpFailureKind::ConnectionFailed)}, std::string(kCantReach), kNoAnswer},
      {"http stalled", E::Http{HttpFailure::of(HttpFailureKind::BodyStalled)}, std::string(kCantReach), kNoAnswer},
      {"http host", E::Http{HttpFailure::of(HttpFailureKind::HostNotFound)}, std::string(kLookUp), kCantLookUp},
      {"http tls", E::Http{HttpFailure::of(HttpFailureKind::TlsProtocol, "SSL certificate problem")},
       std::string(kNotVerified), kNotTrusted},
      {"http tls setup", E::Http{HttpFailure::of(HttpFailureKind::TlsSetup, "x")}, std::string(kNotVerified), kNotTrusted},
      {"http pem", E::Http{HttpFailure::of(HttpFailureKind::Pem, "x")}, std::string(kNotVerified), kNotTrusted},
      {"http tls required", E::Http{HttpFailure::of(HttpFailureKind::TlsRequired)}, std::string(kNotVerified), kNotTrusted},
      {"http redirects", E::Http{HttpFailure::of(HttpFailureKind::TooManyRedirects)}, std::string(kTalkFailed), kWrongAnswer},
      {"http protocol", E::Http{HttpFailure::of(HttpFailureKind::Protocol, "x")}, std::string(kTalkFailed), kWrongAnswer},
      {"no trust", E::NoTrust{}, "The realm's authority holds no certificate.", kWrongAnswer},
      {"no settings", E::NoSettings{}, "The realm's settings could not be read.", kWrongAnswer},
      {"game", E::Game{os_error(ECHILD, "no child processes")}, "the game: no child processes", kWrongAnswer},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(friendly_message_at(row.error, kNow), row.sentence);
    EXPECT_EQ(failure_phrase(row.error), row.phrase);
  }
}

// A folder that cannot be written says why in plain words; the system's own
// text, lower-cased, where no plain words fit.
TEST(FriendlyMessage, AFileThatCouldNotBeWrittenSaysWhy) {
  const std::pair<IoError, std::string_view> rows[] = {
      {os_error(ENOTDIR, "Not a directory"), "(it is a file, not a folder)"},
      {os_error(EEXIST, "File exists"), "(it is a file, not a folder)"},
      {os_error(EROFS, "Read-only file system"), "(the disk is read-only)"},
      {io_error_with_text(std::make_error_code(std::errc::read_only_file_system), "x"), "(the disk is read-only)"},
      {os_error(EIO, "Input/output error"), "(input/output error)"},
  };
  for (const auto& [cause, words] : rows) {
    SCOPED_TRACE(words);
    EXPECT_EQ(friendly_message_at(LauncherError::File{"/g/o", cause}, kNow),
              "A file could not be written: /g/o " + std::string(words) + ".");
  }
  // No permission keeps its own sentence, which says what to do about it.
  EXPECT_EQ(friendly_message_at(LauncherError::File{"/g/o", os_error(EACCES)}, kNow),
            "The launcher may not write to /g/o. Choose another install location in Settings.");
}

TEST(FriendlyMessage, ReadsTheClockOnlyForABanWithAnEnd) {
  EXPECT_EQ(friendly_message(LauncherError::Banned{}), "This account is banned.");
  // An end far in the past is 1 minute whatever the clock reads.
  EXPECT_EQ(friendly_message(LauncherError::Banned{0}), "This account is banned for 1 minute more.");
}

TEST(AsSentence, Table) {
  const std::pair<std::string, std::string> rows[] = {
      {"  word  ", "Word."},
      {"done!", "Done!"},
      {"why?", "Why?"},
      {"end.", "End."},
      {"a (b)", "A (b)."},
      {"   ", ""},
      {"", ""},
      {"\xC3\x9F" "e", "SSe."},                               // ß
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8\xC2\x85", "X."},    // U+00A0, U+3000 / U+2028, U+0085
      {"\xE2\x80\xA8\xC2\x85 y \xC2\xA0\xE3\x80\x80", "Y."},
      {"\xC2\xA0\t\n", ""},
      {"9 files", "9 files."},
      {"\xC5\x89x", "\xCA\xBCNx."},                            // ŉ
      {"\xFF" "abc", "\xEF\xBF\xBD" "abc."},
      {"abc\xFF", "Abc\xEF\xBF\xBD."},
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a."},             // U+200B is not White_Space
  };
  for (const auto& [input, expected] : rows) {
    SCOPED_TRACE(testing::PrintToString(input));
    EXPECT_EQ(as_sentence(input), expected);
  }
}

TEST(BanTimeText, Table) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const std::tuple<std::int64_t, std::int64_t, std::string> rows[] = {
      {kNow, kNow, "1 minute"},
      {kNow - 5, kNow, "1 minute"},
      {kNow + 1, kNow, "1 minute"},
      {kNow + 60, kNow, "1 minute"},
      {kNow + 61, kNow, "2 minutes"},
      {kNow + 3600, kNow, "1 hour"},
      {kNow + 3660, kNow, "1 hour 1 minute"},
      {kNow + 86460, kNow, "1 day 1 minute"},
      {kNow + 90000, kNow, "1 day 1 hour"},
      {kNow + 172800, kNow, "2 days"},
      {kNow + 2 * 86400 + 3 * 3600 + 4 * 60, kNow, "2 days 3 hours 4 minutes"},
      {max, 0, "106751991167300 days 15 hours 31 minutes"},
      {max, min, "106751991167300 days 15 hours 31 minutes"},
      {max, max, "1 minute"},
      {min, max, "1 minute"},
      {min, min, "1 minute"},
      {0, min, "106751991167300 days 15 hours 31 minutes"},
      {min, 0, "1 minute"},
  };
  for (const auto& [until, now, expected] : rows) {
    SCOPED_TRACE(testing::Message() << until << " - " << now);
    EXPECT_EQ(ban_time_text(until, now), expected);
  }
}

TEST(IsDnsFailure, RawCodesAndText) {
  const std::pair<IoError, bool> rows[] = {
      {os_error(11001), true},
      {os_error(11004), true},
      {os_error(11000), false},
      {os_error(11005), false},
      {os_error(EIO, "failed to lookup address information: Name or service not known"), true},
      {os_error(EIO, "io: failed to lookup address information"), true},
      {os_error(EIO, "Failed to lookup address information"), false},
      {os_error(EIO, "failed to look up address information"), false},
  };
  for (const auto& [error, expected] : rows) {
    SCOPED_TRACE(error.text);
    EXPECT_EQ(is_dns_failure(error), expected);
  }
}

} // namespace
} // namespace orvo::launcher
