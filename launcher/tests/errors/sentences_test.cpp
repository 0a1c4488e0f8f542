#include "orvo/launcher/errors/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace orvo::launcher {
namespace {

constexpr std::int64_t now_seconds = 1'750'000'000;

constexpr std::string_view cant_reach =
    "Can't reach the realm right now. Check your internet connection, or try again in a few minutes: "
    "the realm may be restarting.";
constexpr std::string_view look_up =
    "This computer can't look up the realm's address (DNS). If the realm is new, your network may not "
    "know it yet: try again in a few minutes, or restart your router.";
constexpr std::string_view not_verified =
    "The realm's server could not be verified, so the launcher did not talk to it. Something on your "
    "network may be in the way, or this launcher is out of date.";
constexpr std::string_view talk_failed = "Something went wrong talking to the realm. Try again in a few minutes.";

constexpr std::string_view no_answer = "no answer";
constexpr std::string_view wrong_answer = "an answer it should not give";
constexpr std::string_view cant_look_up = "its address can't be looked up";
constexpr std::string_view not_trusted = "its certificate is not trusted";

IoError os_error(int raw, std::string text = "os error") {
  IoError e = io_error_from_errno(raw);
  e.text = std::move(text);
  return e;
}

struct SentenceRow {
  std::string name;
  LauncherError error;
  std::string sentence;
  std::string_view phrase;
};

TEST(FriendlyMessage, SentenceAndPhraseTable) {
  using E = LauncherError;
  using R = TwoFactorRefusal;
  const SentenceRow rows[] = {
      // clang-format off
      {"401", E::Refused{401, "banned registration"}, "Wrong account name or password.", wrong_answer},
      {"403 both", E::Refused{403, "registration closed, you are banned"}, "This account is banned.", wrong_answer},
      {"403 registration", E::Refused{403, "registration is closed"}, "This realm is not taking new accounts.", wrong_answer},
      {"403 capital R", E::Refused{403, "Registration is closed"}, "Registration is closed.", wrong_answer},
      {"403 neither", E::Refused{403, "  not allowed  "}, "Not allowed.", wrong_answer},
      {"429", E::Refused{429, "slow down"}, "Too many tries. Wait a little, then try again.", "too many requests"},
      {"500", E::Refused{500, "x"}, "The realm had a problem on its side. Try again in a few minutes.", "an error on its side"},
      {"599", E::Refused{599, "x"}, "The realm had a problem on its side. Try again in a few minutes.", "an error on its side"},
      {"600", E::Refused{600, "odd status"}, "Odd status.", wrong_answer},
      {"400 empty", E::Refused{400, ""}, "", wrong_answer},
      {"200 unreadable", E::Refused{200, "an unreadable answer"}, "An unreadable answer.", wrong_answer},
      {"banned", E::Banned{}, "This account is banned.", wrong_answer},
      {"banned 90 s", E::Banned{now_seconds + 90}, "This account is banned for 2 minutes more.", wrong_answer},
      {"banned past", E::Banned{now_seconds - 60}, "This account is banned for 1 minute more.", wrong_answer},
      {"wrong code 0", E::TwoFactor{{R::WrongCode{0}}, "m"}, "That code is not right. 0 more tries.", wrong_answer},
      {"wrong code 1", E::TwoFactor{{R::WrongCode{1}}, "m"}, "That code is not right. One more try.", wrong_answer},
      {"wrong code 2", E::TwoFactor{{R::WrongCode{2}}, "m"}, "That code is not right. 2 more tries.", wrong_answer},
      {"expired", E::TwoFactor{{R::Expired{}}, "m"}, "The sign-in ran out of time or tries: enter your password again.", wrong_answer},
      {"too many codes", E::TwoFactor{{R::TooMany{}}, "m"}, "Too many wrong codes. Wait 15 minutes, then try again.", wrong_answer},
      {"set up first", E::TwoFactor{{R::SetUpFirst{}}, "m"},
       "Staff accounts sign in with two-factor. Turn it on on the website's account page first, then sign in here.", wrong_answer},
      {"2fa off", E::TwoFactor{{R::Off{}}, "m"}, "The realm cannot check codes just now. Try again in a few minutes.", wrong_answer},
      {"unconfirmed", E::Unconfirmed{"confirm your email first"}, "Confirm your email first.", wrong_answer},
      {"missing list", E::Missing{"versions.json"},
       "The realm has no patch list out yet, so Orvo can't be installed or updated. Try again later.", wrong_answer},
      {"missing file", E::Missing{"x/versions.json"},
       "A file of the update is missing on the realm's patch server (x/versions.json). Try again later, or tell the realm's staff.", wrong_answer},
      {"not a client", E::NotAClient{"/opt/orvo"}, "The game is not installed there yet. Install it first.", wrong_answer},
      {"unsafe path", E::UnsafePath{"../x"},
       "A patch names \"../x\", which is not inside the client's folder.", wrong_answer},
      {"not a list", E::NotAList{"versions.json", "m"}, "The realm's update list could not be read. Try again in a few minutes.", wrong_answer},
      {"ahead", E::Ahead{12, 9}, "This install is newer than the realm's. Verify & repair it in Settings.", wrong_answer},
      {"wrong file", E::WrongFile{"a"}, "A download came in damaged. Press the button again: it picks up where it stopped.", wrong_answer},
      {"proton", E::Proton{"no build"}, "Proton could not be downloaded. Try again later, or install umu-launcher (or Wine).", wrong_answer},
      {"file denied", E::File{"/g/o", os_error(EACCES)},
       "The launcher may not write to /g/o. Choose another install location in Settings.", wrong_answer},
      {"file full", E::File{"/g/o", os_error(ENOSPC)},
       "The disk is full where Orvo installs (/g/o). Free some space, then try again.", wrong_answer},
      {"file other", E::File{"/g/o", os_error(EISDIR)}, "A file could not be written: /g/o (it is a folder, not a file).",
       wrong_answer},
      {"io refused", E::Io{os_error(ECONNREFUSED)}, std::string(cant_reach), no_answer},
      {"io timed out", E::Io{io_error_with_text(std::make_error_code(std::errc::timed_out), "body data reading stalled")},
       std::string(cant_reach), no_answer},
      {"io denied", E::Io{os_error(EACCES, "permission denied")}, "Permission denied.", wrong_answer},
      {"http 11001", E::Http{HttpFailure::io_failure(os_error(11001, "No such host is known."))}, std::string(look_up), cant_look_up},
      {"http dns text", E::Http{HttpFailure::io_failure(os_error(EIO, "failed to lookup address information: Name or service not known"))},
       std::string(look_up), cant_look_up},
      {"http refused", E::Http{HttpFailure::io_failure(os_error(ECONNREFUSED))}, std::string(cant_reach), no_answer},
      {"http other io", E::Http{HttpFailure::io_failure(os_error(EIO))}, std::string(cant_reach), no_answer},
      {"http timeout", E::Http{HttpFailure::timed_out(TimeoutKind::Connect)}, std::string(cant_reach), no_answer},
      {"http connect", E::Http{HttpFailure::of(HttpFailureKind::ConnectionFailed)}, std::string(cant_reach), no_answer},
      {"http stalled", E::Http{HttpFailure::of(HttpFailureKind::BodyStalled)}, std::string(cant_reach), no_answer},
      {"http host", E::Http{HttpFailure::of(HttpFailureKind::HostNotFound)}, std::string(look_up), cant_look_up},
      {"http tls", E::Http{HttpFailure::of(HttpFailureKind::TlsProtocol, "SSL certificate problem")},
       std::string(not_verified), not_trusted},
      {"a proxy's password", E::Http{HttpFailure::proxy_refused(407, "127.0.0.1:3128")},
       "The proxy 127.0.0.1:3128 asks for a user name and password. Put them in its address (http://USER:PASSWORD@HOST:PORT), or ask whoever runs your network.", wrong_answer},
      {"a proxy's password refused", E::Http{HttpFailure::proxy_refused(407, "127.0.0.1:3128", std::string(proxy_password_refused))},
       "The proxy 127.0.0.1:3128 did not take the user name and password in its address. Check them, or ask whoever runs your network.", wrong_answer},
      {"a proxy's refusal", E::Http{HttpFailure::proxy_refused(403, "127.0.0.1:3128"), Service::PatchServer},
       "The proxy 127.0.0.1:3128 did not let the launcher reach the realm. Ask whoever runs your network, or try without the proxy.", wrong_answer},
      {"a proxy that cannot reach the server", E::Http{HttpFailure::proxy_refused(503, "127.0.0.1:3128"), Service::PatchServer},
       "The proxy 127.0.0.1:3128 could not reach the realm's server. Try again in a few minutes; if it goes on, ask whoever runs your network.", wrong_answer},
      {"http tls setup", E::Http{HttpFailure::of(HttpFailureKind::TlsSetup, "x")}, std::string(not_verified), not_trusted},
      {"http pem", E::Http{HttpFailure::of(HttpFailureKind::Pem, "x")}, std::string(not_verified), not_trusted},
      {"http tls required", E::Http{HttpFailure::of(HttpFailureKind::TlsRequired)}, std::string(not_verified), not_trusted},
      {"http redirects", E::Http{HttpFailure::of(HttpFailureKind::TooManyRedirects)}, std::string(talk_failed), wrong_answer},
      {"http protocol", E::Http{HttpFailure::of(HttpFailureKind::Protocol, "x")}, std::string(talk_failed), wrong_answer},
      // A file's body cut off after its tries: the way forward; one that
      // stopped coming stays no answer.
      {"http broke off", E::Http{HttpFailure::broke_off(unexpected_eof_error(), 1, 2), Service::PatchServer, "a"},
       "The download from the realm's patch server broke off. Press the button again: it picks up where it stopped.", no_answer},
      {"http broke off reset", E::Http{HttpFailure::broke_off(os_error(ECONNRESET), 1, 2), Service::PatchServer, "a"},
       "The download from the realm's patch server broke off. Press the button again: it picks up where it stopped.", no_answer},
      {"http broke off stalled",
       E::Http{HttpFailure::broke_off(io_error_with_text(std::make_error_code(std::errc::timed_out), "body data reading stalled"), 1, 2), Service::PatchServer, "a"},
       std::string(cant_reach), no_answer},
      {"http not the file", E::Http{HttpFailure::of(HttpFailureKind::NotTheFile, "sent"), Service::PatchServer, "a"}, std::string(talk_failed), wrong_answer},
      {"http not http", E::Http{HttpFailure::of(HttpFailureKind::NotHttp), Service::PatchServer}, std::string(talk_failed), wrong_answer},
      {"no trust", E::NoTrust{}, "The realm's authority holds no certificate.", wrong_answer},
      {"no settings", E::NoSettings{}, "The realm's settings could not be read.", wrong_answer},
      {"game", E::Game{os_error(ECHILD, "no child processes")}, "the game: no child processes", wrong_answer},
      {"locked", E::Locked{"/home/p/Orvo"},
       "Another launcher is installing in /home/p/Orvo. Wait for it to finish, then try again.", wrong_answer},
      // clang-format on
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(friendly_message_at(row.error, now_seconds), row.sentence);
    EXPECT_EQ(failure_phrase(row.error), row.phrase);
  }
}

// The code host's transport failures name the Proton download, in the same
// four classes; every realm service keeps the realm's sentences.
TEST(FriendlyMessage, TheCodeHostsTransportFailuresNameTheProtonDownload) {
  constexpr std::string_view check_network =
      " Check your internet connection, then try again, or install umu-launcher (or Wine).";
  const std::string not_answering =
      "Proton could not be downloaded: the code host does not answer." + std::string(check_network);
  const std::string no_look_up =
      "Proton could not be downloaded: this computer can't look up the code host's address (DNS)." +
      std::string(check_network);
  const std::string not_verified_host =
      "Proton could not be downloaded: the code host's server could not be verified. Something on your network may "
      "be in the way: try again later, or install umu-launcher (or Wine).";
  const std::string went_wrong =
      "Proton could not be downloaded: something went wrong talking to the code host. Try again later, or install "
      "umu-launcher (or Wine).";
  const struct {
    const char* name;
    HttpFailure failure;
    std::string code_host;
    std::string_view realm;
  } rows[] = {
      {"connect", HttpFailure::of(HttpFailureKind::ConnectionFailed), not_answering, cant_reach},
      {"timeout", HttpFailure::timed_out(TimeoutKind::Connect), not_answering, cant_reach},
      {"refused", HttpFailure::io_failure(os_error(ECONNREFUSED)), not_answering, cant_reach},
      {"host", HttpFailure::of(HttpFailureKind::HostNotFound), no_look_up, look_up},
      {"dns text", HttpFailure::io_failure(os_error(EIO, "failed to lookup address information: x")), no_look_up,
       look_up},
      {"tls", HttpFailure::of(HttpFailureKind::TlsProtocol, "SSL certificate problem"), not_verified_host,
       not_verified},
      {"status", HttpFailure::of(HttpFailureKind::Other, "HTTP response code said error: 404"), went_wrong,
       talk_failed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(friendly_message_at(LauncherError::Http{row.failure, Service::CodeHost}, now_seconds), row.code_host);
    for (const Service service : {Service::Login, Service::PatchServer, Service::RealmManager})
      EXPECT_EQ(friendly_message_at(LauncherError::Http{row.failure, service}, now_seconds), row.realm);
  }
}

// Sets TZ for one test (POSIX zone texts need no zone database).
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;
  ~TimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// A certificate refused for its dates names this computer's date and time,
// in its own time zone, and points at its clock, for the realm's services
// and the code host alike; a certificate refused for anything else keeps the
// network's sentence.
TEST(FriendlyMessage, ACertificateOutOfItsDatesPointsAtTheClock) {
  HttpFailure early =
      HttpFailure::of(HttpFailureKind::TlsProtocol, "SSL certificate problem: certificate is not yet valid");
  early.certificate_dates = CertificateDates::NotYetValid;
  HttpFailure late = HttpFailure::of(HttpFailureKind::TlsProtocol, "SSL certificate problem: certificate has expired");
  late.certificate_dates = CertificateDates::Expired;
  const struct {
    const char* zone;
    HttpFailure failure;
    std::string realm;
    std::string code_host;
  } rows[] = {
      {"UTC0", early,
       "The realm's server could not be verified: its certificate is not valid yet by this computer's date and time "
       "(15 June 2025 15:06 UTC). Check this computer's clock.",
       "Proton could not be downloaded: the code host's certificate is not valid yet by this computer's date and time "
       "(15 June 2025 15:06 UTC). Check this computer's clock, then try again, or install umu-launcher (or Wine)."},
      {"ORV-2", late,
       "The realm's server could not be verified: its certificate has expired by this computer's date and time (15 "
       "June 2025 17:06 ORV). Check this computer's clock; if it is right, the realm's staff must renew the "
       "certificate.",
       "Proton could not be downloaded: the code host's certificate has expired by this computer's date and time (15 "
       "June 2025 17:06 ORV). Check this computer's clock, then try again, or install umu-launcher (or Wine)."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.realm);
    const TimeZone zone(row.zone);
    for (const Service service : {Service::Login, Service::PatchServer, Service::RealmManager}) {
      const LauncherError error = LauncherError::Http{row.failure, service};
      EXPECT_EQ(friendly_message_at(error, now_seconds), row.realm);
      EXPECT_EQ(failure_phrase(error), "its certificate is not valid by this computer's clock");
    }
    EXPECT_EQ(friendly_message_at(LauncherError::Http{row.failure, Service::CodeHost}, now_seconds), row.code_host);
  }
  // The dates in force, refused all the same: the network's sentence.
  EXPECT_EQ(friendly_message_at(
                LauncherError::Http{HttpFailure::of(HttpFailureKind::TlsProtocol, "unable to get local issuer"),
                                    Service::Login},
                now_seconds),
            not_verified);
}

// A folder that cannot be written says why in plain words; the system's own
// text, lower-cased, where no plain words fit.
TEST(FriendlyMessage, AFileThatCouldNotBeWrittenSaysWhy) {
  const std::pair<IoError, std::string_view> rows[] = {
      {os_error(ENOTDIR, "Not a directory"), "(it is a file, not a folder)"},
      {os_error(EEXIST, "File exists"), "(it is a file, not a folder)"},
      {os_error(EIO, "Input/output error"), "(input/output error)"},
  };
  for (const auto& [cause, words] : rows) {
    SCOPED_TRACE(words);
    EXPECT_EQ(friendly_message_at(LauncherError::File{"/g/o", cause}, now_seconds),
              "A file could not be written: /g/o " + std::string(words) + ".");
  }
  // No permission keeps its own sentence, which says what to do about it,
  // and a read-only disk gets the same advice (the folder or file is named:
  // an install folder beside a launcher on a read-only disk, a file the
  // game's start writes).
  EXPECT_EQ(friendly_message_at(LauncherError::File{"/g/o", os_error(EACCES)}, now_seconds),
            "The launcher may not write to /g/o. Choose another install location in Settings.");
  for (const IoError& read_only : {os_error(EROFS, "Read-only file system"),
                                   io_error_with_text(std::make_error_code(std::errc::read_only_file_system), "x")}) {
    EXPECT_EQ(friendly_message_at(LauncherError::File{"/media/l/bin/Orvo", read_only}, now_seconds),
              "/media/l/bin/Orvo is on a read-only disk. Choose another install location in Settings.");
  }
  // write_failure_words, which the settings' WARNs use, still says it.
  EXPECT_EQ(write_failure_words(os_error(EROFS, "Read-only file system")), "the disk is read-only");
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
      {"\xC3\x9F"
       "e",
       "SSe."},                                             // ß
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8\xC2\x85", "X."},  // U+00A0, U+3000 / U+2028, U+0085
      {"\xE2\x80\xA8\xC2\x85 y \xC2\xA0\xE3\x80\x80", "Y."},
      {"\xC2\xA0\t\n", ""},
      {"9 files", "9 files."},
      {"\xC5\x89x", "\xCA\xBCNx."},  // ŉ
      {"\xFF"
       "abc",
       "\xEF\xBF\xBD"
       "abc."},
      {"abc\xFF", "Abc\xEF\xBF\xBD."},
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a."},  // U+200B is not White_Space
  };
  for (const auto& [input, expected] : rows) {
    SCOPED_TRACE(::testing::PrintToString(input));
    EXPECT_EQ(as_sentence(input), expected);
  }
}

TEST(BanTimeText, Table) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const std::tuple<std::int64_t, std::int64_t, std::string> rows[] = {
      {now_seconds, now_seconds, "1 minute"},
      {now_seconds - 5, now_seconds, "1 minute"},
      {now_seconds + 1, now_seconds, "1 minute"},
      {now_seconds + 60, now_seconds, "1 minute"},
      {now_seconds + 61, now_seconds, "2 minutes"},
      {now_seconds + 3600, now_seconds, "1 hour"},
      {now_seconds + 3660, now_seconds, "1 hour 1 minute"},
      {now_seconds + 86460, now_seconds, "1 day 1 minute"},
      {now_seconds + 90000, now_seconds, "1 day 1 hour"},
      {now_seconds + 172800, now_seconds, "2 days"},
      {now_seconds + std::int64_t{2} * 86400 + std::int64_t{3} * 3600 + std::int64_t{4} * 60, now_seconds,
       "2 days 3 hours 4 minutes"},
      {max, 0, "106751991167300 days 15 hours 31 minutes"},
      {max, min, "106751991167300 days 15 hours 31 minutes"},
      {max, max, "1 minute"},
      {min, max, "1 minute"},
      {min, min, "1 minute"},
      {0, min, "106751991167300 days 15 hours 31 minutes"},
      {min, 0, "1 minute"},
  };
  for (const auto& [until, now, expected] : rows) {
    SCOPED_TRACE(::testing::Message() << until << " - " << now);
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

}  // namespace
}  // namespace orvo::launcher
