/*
 * Checks how launcher errors become text. describe_launcher_error and fmt formatting must both
 * match a table of expected strings, and launcher_error_source must walk the same chain of cause
 * texts. The small helpers build IoErrors with the io_error code and, optionally, one cause link,
 * and the table rows feed them in. Later tests check the rest of the rendering: config errors pass
 * through unchanged, invalid bytes never reach the output, each HttpFailure kind has its own text,
 * and two-factor refusals print their debug names. A last pair of tests shows that cause chains
 * are shared by pointer between copies, not rebuilt.
 */
#include "orvo/launcher/errors/error.h"

#include "orvo/base/utf8.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace orvo::launcher {
namespace {

using Chain = std::vector<std::string>;

// Follows next from launcher_error_source until it is null and keeps each link's text. An error
// with no source gives an empty Chain, which is what the rows written with {} expect.
Chain chain_of(const LauncherError& e) {
  Chain out;
  for (auto link = launcher_error_source(e); link; link = link->next) out.push_back(link->text);
  return out;
}

// Every IoError built here carries the same errc::io_error code, so the rows tell errors apart
// only by their text.
IoError io(std::string text) { return io_error_with_text(std::make_error_code(std::errc::io_error), std::move(text)); }

// The cause is a single link whose next is null, so the chain below this error ends after the
// given cause text. It is held through a shared_ptr to const, and the sharing tests at the end
// compare those pointers.
IoError io_with_cause(std::string text, std::string cause) {
  IoError e = io(std::move(text));
  e.cause = std::make_shared<const Cause>(Cause{std::move(cause), nullptr});
  return e;
}

// One table entry: the error, the text that both describe_launcher_error and the fmt formatter
// must produce, and the texts of its cause chain in order.
struct Row {
  std::string name;
  LauncherError error;
  std::string text;
  Chain chain;
};

// The chains differ by variant. Io lists only the IoError's cause ("inner"). File lists the
// IoError itself and then its cause ("disk gone", "inner"). Game lists nothing even though its
// IoError has a cause. Http starts with the failure's own text, and the io kind then adds the
// IoError's text and its cause.
TEST(LauncherErrorText, TextAndCauseTable) {
  using E = LauncherError;
  const Row rows[] = {
      // clang-format off
      {"config read", config::ConfigError{config::Read{"/etc/orvo/launcher.toml", std::make_error_code(std::errc::no_such_file_or_directory)}},
       config::describe_config_error(config::Read{"/etc/orvo/launcher.toml",
                                                  std::make_error_code(std::errc::no_such_file_or_directory)}),
       {std::make_error_code(std::errc::no_such_file_or_directory).message()}},
      {"config check", config::ConfigError{config::HalfCertificate{}},
       config::describe_config_error(config::HalfCertificate{}), {}},
      {"refused empty", E::Refused{502, ""}, "the login service answered 502: ", {}},
      {"refused", E::Refused{403, "no"}, "the login service answered 403: no", {}},
      {"refused by the realm manager", E::Refused{404, "Not Found", Service::RealmManager},
       "the realm manager answered 404: Not Found", {}},
      {"refused by the patch server", E::Refused{500, "x", Service::PatchServer}, "the patch server answered 500: x", {}},
      {"refused through a proxy", E::Refused{403, "Forbidden", Service::PatchServer, "127.0.0.1:3128"},
       "the patch server answered 403 through the proxy 127.0.0.1:3128: Forbidden", {}},
      {"wrong code", E::TwoFactor{{TwoFactorRefusal::WrongCode{2}}, "M"},
       "two-factor sign-in: WrongCode { left: 2 }: M", {}},
      {"2fa off", E::TwoFactor{{TwoFactorRefusal::Off{}}, ""}, "two-factor sign-in: Off: ", {}},
      {"2fa expired", E::TwoFactor{{TwoFactorRefusal::Expired{}}, "m"}, "two-factor sign-in: Expired: m", {}},
      {"2fa too many", E::TwoFactor{{TwoFactorRefusal::TooMany{}}, "m"}, "two-factor sign-in: TooMany: m", {}},
      {"2fa set up", E::TwoFactor{{TwoFactorRefusal::SetUpFirst{}}, "m"}, "two-factor sign-in: SetUpFirst: m", {}},
      {"banned", E::Banned{}, "the account is banned", {}},
      {"banned until", E::Banned{1'700'000'000}, "the account is banned", {}},
      {"unconfirmed", E::Unconfirmed{"check your mail"}, "the email is not confirmed: check your mail", {}},
      {"missing", E::Missing{"1/patch.json"}, "1/patch.json: not on the patch server", {}},
      {"not a client", E::NotAClient{"/opt/orvo"}, "/opt/orvo: not a client's app folder (no Binaries/Orvo.exe)", {}},
      {"unsafe quote", E::UnsafePath{"../x\"y"},
       R"(a patch names "../x\"y", which is not inside the client's folder)", {}},
      {"unsafe controls", E::UnsafePath{std::string("a\nb\tc\0d", 7)},
       R"(a patch names "a\nb\tc\0d", which is not inside the client's folder)", {}},
      {"unsafe apostrophe", E::UnsafePath{"it's"}, R"(a patch names "it's", which is not inside the client's folder)", {}},
      {"unsafe mark", E::UnsafePath{"e\xCC\x81"}, R"(a patch names "e\u{301}", which is not inside the client's folder)", {}},
      {"unsafe nbsp", E::UnsafePath{"a\xC2\xA0" "b"}, R"(a patch names "a\u{a0}b", which is not inside the client's folder)", {}},
      {"unsafe private", E::UnsafePath{"\xEE\x80\x80"}, R"(a patch names "\u{e000}", which is not inside the client's folder)", {}},
      {"unsafe bad byte", E::UnsafePath{"x\xFF"}, "a patch names \"x\xEF\xBF\xBD\", which is not inside the client's folder", {}},
      {"not a list", E::NotAList{"versions.json", "missing field `latest`"},
       "versions.json: not the list it should be (missing field `latest`)", {}},
      {"ahead", E::Ahead{12, 9}, "the install is at version 12, past the realm's latest (9): make a new install", {}},
      {"wrong file", E::WrongFile{"Binaries/Orvo.exe"}, "Binaries/Orvo.exe: what was downloaded is not the file the patch names", {}},
      {"no trust", E::NoTrust{}, "the realm's authority holds no certificate", {}},
      {"proton", E::Proton{"no checksum in the release"}, "Proton: no checksum in the release", {}},
      {"no settings", E::NoSettings{}, "the realm's settings could not be read", {}},
      {"locked", E::Locked{"/home/p/Orvo"}, "another launcher is installing in /home/p/Orvo", {}},
      {"io", E::Io{io("broken pipe")}, "broken pipe", {}},
      {"io with cause", E::Io{io_with_cause("outer", "inner")}, "outer", {"inner"}},
      {"file", E::File{"/games/orvo/a.pak", io_with_cause("disk gone", "inner")},
       "/games/orvo/a.pak: disk gone", {"disk gone", "inner"}},
      {"file bad byte", E::File{"/g/\xFF", io("x")}, "/g/\xEF\xBF\xBD: x", {"x"}},
      {"game", E::Game{io_with_cause("no child", "inner")}, "the game: no child", {}},
      {"http timeout", E::Http{HttpFailure::timed_out(TimeoutKind::Global)},
       "the login service: timeout: global", {"timeout: global"}},
      {"http io", E::Http{HttpFailure::io_failure(io_with_cause("reset", "inner"))},
       "the login service: io: reset", {"io: reset", "reset", "inner"}},
      {"http host", E::Http{HttpFailure::of(HttpFailureKind::HostNotFound)},
       "the login service: host not found", {"host not found"}},
      {"http patch server", E::Http{HttpFailure::of(HttpFailureKind::ConnectionFailed), Service::PatchServer},
       "the patch server: connection failed", {"connection failed"}},
      {"http code host", E::Http{HttpFailure::of(HttpFailureKind::ConnectionFailed), Service::CodeHost},
       "the code host: connection failed", {"connection failed"}},
      // A file's download names the file first; what the server did to its
      // body is said of the server.
      {"http for a file", E::Http{HttpFailure::of(HttpFailureKind::ConnectionFailed), Service::PatchServer, "Data/big.pak"},
       "Data/big.pak: the patch server: connection failed", {"connection failed"}},
      {"http cut short", E::Http{HttpFailure::broke_off(unexpected_eof_error(), 3'145'728, 6'291'456), Service::PatchServer, "Data/big.pak"},
       "Data/big.pak: the patch server sent 3,145,728 of 6,291,456 bytes and closed the connection",
       {"sent 3,145,728 of 6,291,456 bytes and closed the connection"}},
      {"http stalled", E::Http{HttpFailure::broke_off(io_error_with_text(std::make_error_code(std::errc::timed_out), "body data reading stalled"), 10, 20), Service::PatchServer, "Data/big.pak"},
       "Data/big.pak: the patch server stopped sending for 60 s", {"stopped sending for 60 s"}},
      {"http not the file", E::Http{HttpFailure::of(HttpFailureKind::NotTheFile, "sent a compressed (gzip) answer, not the file"), Service::PatchServer, "Data/strings.txt"},
       "Data/strings.txt: the patch server sent a compressed (gzip) answer, not the file",
       {"sent a compressed (gzip) answer, not the file"}},
      {"http not http", E::Http{HttpFailure::of(HttpFailureKind::NotHttp), Service::PatchServer},
       "the patch server: the answer is not HTTP", {"the answer is not HTTP"}},
      // clang-format on
  };
  // Each row is checked three ways, so the describe function, the fmt formatter and the cause
  // chain cannot drift apart without a failure here.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(describe_launcher_error(row.error), row.text);
    EXPECT_EQ(fmt::format("{}", row.error), row.text);
    EXPECT_EQ(chain_of(row.error), row.chain);
  }
}

// A ConfigError assigned to a LauncherError lands in the Config alternative with an equal value.
// Its text is exactly describe_config_error's, which starts with the file path.
// friendly_message_at at depth 0 is the as_sentence form of that text, and failure_phrase gives
// the fixed phrase for an answer it should not give.
TEST(LauncherErrorText, ConfigIsTheConfigurationErrorUnchanged) {
  const config::ConfigError inner = config::Read{"a.toml", std::make_error_code(std::errc::is_a_directory)};
  const LauncherError e = inner;
  // get_if returns null if the conversion picked any other alternative, so the assertion fails
  // before the wrapped value is dereferenced.
  const auto* wrapped = std::get_if<LauncherError::Config>(&e);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->error, inner);
  EXPECT_EQ(describe_launcher_error(e), config::describe_config_error(inner));
  EXPECT_THAT(describe_launcher_error(e), ::testing::StartsWith("a.toml: "));
  EXPECT_EQ(friendly_message_at(e, 0), as_sentence(config::describe_config_error(inner)));
  EXPECT_EQ(failure_phrase(e), "an answer it should not give");
}

// Every text the launcher produces must be valid UTF-8 even when the input is not.
TEST(LauncherErrorText, EveryTextIsValidUtf8) {
  using E = LauncherError;
  // Contains 0xFF, which never occurs in UTF-8, and 0xC0, which cannot start a valid sequence,
  // between two plain ASCII letters.
  const std::string bad = "a\xFF\xC0z";
  // The bad string is placed in top-level fields, in paths, in IoError texts and in cause texts,
  // so each place the rendering takes text from is exercised.
  const LauncherError errors[] = {
      E::Refused{400, bad},
      E::TwoFactor{{TwoFactorRefusal::Off{}}, bad},
      E::Unconfirmed{bad},
      E::Missing{bad},
      E::NotAList{bad, bad},
      E::WrongFile{bad},
      E::Io{io(bad)},
      E::Game{io(bad)},
      E::Locked{"/g/" + bad},
      E::Io{io_with_cause("ok", bad)},
      E::File{"/x", io_with_cause(bad, bad)},
      E::Http{HttpFailure::io_failure(io_with_cause(bad, bad))},
      E::Http{HttpFailure::of(HttpFailureKind::Other, bad)},
  };
  // The describe text, the depth-0 friendly message and every chain link are each checked, because
  // the bad bytes may sit in the top text or only in a cause.
  for (const auto& e : errors) {
    EXPECT_TRUE(base::is_valid_utf8(describe_launcher_error(e)));
    EXPECT_TRUE(base::is_valid_utf8(friendly_message_at(e, 0)));
    for (const auto& link : chain_of(e)) EXPECT_TRUE(base::is_valid_utf8(link));
  }
}

// Gives one expected text for each HttpFailure constructor and kind. Some kinds add a prefix such
// as "io: ", "http: ", "PEM: " or "bad uri: ", while TLS setup and TLS protocol texts pass through
// bare.
TEST(HttpFailureText, OneRowPerKind) {
  using K = HttpFailureKind;
  // For proxy_refused, the status code picks the phrase: 403 means refused, 502 and 504 mean could
  // not reach the server. A 407 gives "did not take" when proxy_password_refused is passed and
  // "asks for" otherwise. A code of 0 puts the given SOCKS text in the parentheses.
  const std::pair<HttpFailure, std::string> rows[] = {
      {HttpFailure::io_failure(io("connection reset by peer")), "io: connection reset by peer"},
      {HttpFailure::timed_out(TimeoutKind::Global), "timeout: global"},
      {HttpFailure::timed_out(TimeoutKind::Connect), "timeout: connect"},
      {HttpFailure::timed_out(TimeoutKind::ReceiveResponse), "timeout: receive response"},
      {HttpFailure::of(K::HostNotFound), "host not found"},
      {HttpFailure::of(K::ConnectionFailed), "connection failed"},
      {HttpFailure::of(K::BodyStalled), "body data reading stalled"},
      {HttpFailure::of(K::TlsSetup, "error setting certificate file"), "error setting certificate file"},
      {HttpFailure::of(K::Pem, "no start line"), "PEM: no start line"},
      {HttpFailure::of(K::TlsProtocol, "SSL certificate problem: unable to get local issuer certificate"),
       "SSL certificate problem: unable to get local issuer certificate"},
      {HttpFailure::of(K::TlsRequired), "TLS required, but transport is unsecured"},
      {HttpFailure::of(K::Request, "bad header"), "http: bad header"},
      {HttpFailure::of(K::BadAddress, "https://a b/"), "bad uri: https://a b/"},
      {HttpFailure::of(K::Protocol, "bad status line"), "protocol: bad status line"},
      {HttpFailure::of(K::RedirectFailed), "redirect failed"},
      {HttpFailure::of(K::BadProxyAddress), "invalid proxy url"},
      {HttpFailure::body_too_large(67108864), "the response body is larger than request limit: 67108864"},
      {HttpFailure::of(K::TooManyRedirects), "too many redirects"},
      {HttpFailure::header_too_large(102401, 102400), "response header is too big: 102401 > 102400"},
      {HttpFailure::proxy_refused(403, "127.0.0.1:3128"), "refused the connection (403 Forbidden)"},
      {HttpFailure::proxy_refused(502, "127.0.0.1:3128"), "could not reach the server (502 Bad Gateway)"},
      {HttpFailure::proxy_refused(504, "127.0.0.1:3128"), "could not reach the server (504 Gateway Timeout)"},
      {HttpFailure::proxy_refused(407, "127.0.0.1:3128", std::string(proxy_password_refused)),
       "did not take the user name and password (407 Proxy Authentication Required)"},
      {HttpFailure::proxy_refused(407, "127.0.0.1:3128"),
       "asks for a user name and password (407 Proxy Authentication Required)"},
      {HttpFailure::proxy_refused(0, "127.0.0.1:1080", "SOCKS: its rules do not allow it"),
       "refused the connection (SOCKS: its rules do not allow it)"},
      {HttpFailure::of(K::NotHttp), "the answer is not HTTP"},
      {HttpFailure::of(K::NotTheFile, "sent 35 bytes (a web page) for a file of 3,000,000 bytes"),
       "sent 35 bytes (a web page) for a file of 3,000,000 bytes"},
      {HttpFailure::broke_off(unexpected_eof_error(), 0, 1'000), "sent 0 of 1,000 bytes and closed the connection"},
      {HttpFailure::broke_off(io("Connection reset by peer"), 999, 1'000),
       "broke the connection after 999 of 1,000 bytes (Connection reset by peer)"},
      {HttpFailure::broke_off(io_error_with_text(std::make_error_code(std::errc::timed_out),
                                                 "body data reading stalled: under 1 KB/s for 60 s"),
                              1, 2),
       "sent under 1 KB/s for 60 s"},
      {HttpFailure::of(K::Other, "out of memory"), "other: out of memory"},
  };
  for (const auto& [failure, text] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(describe_http_failure(failure), text);
    // Only the I/O kind has a cause of its own.
    EXPECT_EQ(http_failure_source(failure) != nullptr, failure.kind == K::Io);
  }
}

// The count left is printed as an unsigned number. 4294967295 is the largest 32-bit unsigned
// value, and it prints in full with no sign or wrap.
TEST(TwoFactorRefusalDebug, NamesAndCount) {
  EXPECT_EQ(two_factor_refusal_debug({TwoFactorRefusal::WrongCode{0}}), "WrongCode { left: 0 }");
  EXPECT_EQ(two_factor_refusal_debug({TwoFactorRefusal::WrongCode{4294967295u}}), "WrongCode { left: 4294967295 }");
  EXPECT_EQ(two_factor_refusal_debug({TwoFactorRefusal::SetUpFirst{}}), "SetUpFirst");
}

// When the cause text is already valid UTF-8, the source is the IoError's own cause pointer,
// compared by address. When it holds 0xFF, a new link comes back with U+FFFD in its place, so only
// its text is compared.
TEST(LauncherErrorSource, AValidChainIsSharedNotCopied) {
  const IoError inner = io_with_cause("outer", "inner");
  EXPECT_EQ(launcher_error_source(LauncherError::Io{inner}), inner.cause);
  const IoError bad = io_with_cause("outer", "in\xFF");
  const auto repaired = launcher_error_source(LauncherError::Io{bad});
  ASSERT_NE(repaired, nullptr);
  EXPECT_EQ(repaired->text, "in\xEF\xBF\xBD");
}

// Copying a LauncherError keeps the same shared cause, so both copies' sources compare equal as
// pointers and the copy keeps its alternative.
TEST(LauncherErrorValue, CopiesShareTheCauseChain) {
  const LauncherError a = LauncherError::Io{io_with_cause("outer", "inner")};
  const LauncherError b = a;  // NOLINT: the copy is the point
  EXPECT_EQ(launcher_error_source(a), launcher_error_source(b));
  EXPECT_TRUE(std::holds_alternative<LauncherError::Io>(b));
  // Result<int> carries a LauncherError as its error, and the NoTrust alternative survives the
  // trip through std::unexpected.
  Result<int> r = std::unexpected(LauncherError{LauncherError::NoTrust{}});
  EXPECT_TRUE(std::holds_alternative<LauncherError::NoTrust>(r.error()));
}

}  // namespace
}  // namespace orvo::launcher
