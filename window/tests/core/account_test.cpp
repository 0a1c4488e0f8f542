// The account actions end to end on the Harness: the real jobs against the
// fake login service over TLS, the credential store as FakeDeviceTokens.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "orvo/launcher/account/two_factor.h"
#include "orvo/test/log_capture.h"
#include "orvo/window/core/element_ids.h"

namespace orvo::window::testing {
namespace {

using orvo::testing::FakeLoginService;
using window::BusyState;
using window::InputId;
using window::LauncherPage;
using window::MessageKind;

// A session reply with token "tok" that lasts 3600 seconds.
const std::string session_body = R"({"token":"tok","expires_in":3600})";
// A two-factor reply with challenge "ch"; its 300 seconds set the code page's deadline.
const std::string challenge_body = R"({"two_factor":true,"challenge":"ch","expires_in":300})";

// Every test starts online. The helpers type into the fake inputs and then settle, which runs the
// queued jobs and delivers their results.
class Account : public LauncherTest {
 public:
  void SetUp() override { make_online(); }

  // Collects, in order, the bodies the fake received on `path`, so tests can compare the exact
  // JSON that was sent.
  std::vector<std::string> bodies(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& request : fake_->requests()) {
      if (request.path == path) out.push_back(request.body);
    }
    return out;
  }
  void sign_in(const std::string& account, const std::string& password) {
    h.inputs.set_text(InputId::SignInAccount, account);
    h.inputs.set_text(InputId::SignInPassword, password);
    // Enter in the password input submits, as the sign-in button does.
    h.inputs.press_enter(InputId::SignInPassword);
    h.settle();
  }
  // Signed in up to the two-factor page.
  void challenged() {
    fake().on("POST", "/account/session", FakeLoginService::reply(200, challenge_body));
    sign_in("ann", "pw");
    // ASSERT stops a test here, so the code steps never run from the wrong page.
    ASSERT_EQ(state().page, LauncherPage::TwoFactorSignIn);
  }
  void send_code(const std::string& code) {
    h.inputs.set_text(InputId::TwoFactorCode, code);
    h.inputs.press_enter(InputId::TwoFactorCode);
    h.settle();
  }
  // The padded name checks trimming. The page is set directly rather than reached by clicking.
  void fill_sign_up(const std::string& email) {
    h.inputs.set_text(InputId::SignUpAccount, " ann ");
    h.inputs.set_text(InputId::Email, email);
    h.inputs.set_text(InputId::Password, "password1");
    h.inputs.set_text(InputId::PasswordAgain, "password1");
    state().page = LauncherPage::SignUp;
  }
};

// The stored token for "ann" is sent as the device. On success the password input is cleared and
// the session is stamped with the fake clock's time.
TEST_F(Account, SignInTrimsTheNameNotThePasswordAndSendsTheToken) {
  h.tokens->put("ann", "dev-ann");
  fake().on("POST", "/account/session", FakeLoginService::reply(200, session_body));
  sign_in(" ann ", " pw ");
  EXPECT_EQ(bodies("/account/session"),
            std::vector<std::string>{R"({"name":"ann","password":" pw ","device":"dev-ann"})"});
  EXPECT_EQ(h.services.saves.front().account, "ann");
  EXPECT_EQ(state().page, LauncherPage::Home);
  ASSERT_TRUE(state().session);
  EXPECT_EQ(state().session->session.token, "tok");
  EXPECT_EQ(state().session->received_at, h.clock.steady_now());
  EXPECT_EQ(h.inputs.text(InputId::SignInPassword), "");
  EXPECT_EQ(state().busy, BusyState::Idle);  // versions held: no check
  EXPECT_EQ(h.executor.pending(), 0u);
}

// The steps are: the click makes the state busy with the account; run_next runs the sign-in job;
// drain delivers its result; only then does the missing versions list start a check.
TEST_F(Account, ASessionWithoutVersionsQueuesACheck) {
  state().versions.reset();
  fake().on("POST", "/account/session", FakeLoginService::reply(200, session_body));
  h.inputs.set_text(InputId::SignInAccount, "ann");
  h.inputs.set_text(InputId::SignInPassword, "pw");
  h.launcher().click(element_id::sign_in);
  EXPECT_EQ(state().busy, BusyState::Account);
  EXPECT_EQ(state().message_text, "Signing in...");
  h.executor.run_next();
  h.poster->drain();
  EXPECT_EQ(state().busy, BusyState::Checking);
  EXPECT_EQ(state().page, LauncherPage::Home);
}

TEST_F(Account, RefusedInputsStartNothing) {
  h.inputs.set_text(InputId::SignInAccount, "   ");
  h.inputs.set_text(InputId::SignInPassword, "pw");
  h.launcher().click(element_id::sign_in);
  EXPECT_EQ(state().message_text, "Your account name and password, please.");
  EXPECT_EQ(state().message_kind, MessageKind::Failure);
  EXPECT_EQ(h.executor.pending(), 0u);

  // Without a configuration: the check's error, else "Connecting to the realm...".
  state().config.reset();
  h.inputs.set_text(InputId::SignInAccount, "ann");
  h.launcher().click(element_id::sign_in);
  EXPECT_EQ(state().message_text, "Connecting to the realm...");
  state().realm_list_error = "The realm list is down.";
  h.launcher().click(element_id::sign_in);
  EXPECT_EQ(state().message_text, "The realm list is down.");
  EXPECT_EQ(state().busy, BusyState::Idle);
  EXPECT_EQ(h.executor.pending(), 0u);
}

// The stored token is loaded and then forgotten. The stale code is cleared and its input focused,
// and the deadline is now plus 300 s. The next sign-in therefore sends an empty device.
TEST_F(Account, AChallengeForgetsTheTokenBeforeTheCodePage) {
  h.tokens->put("ann", "dev-ann");
  h.inputs.set_text(InputId::TwoFactorCode, "old");
  challenged();
  EXPECT_EQ(h.tokens->calls(), (std::vector<std::string>{"load ann", "forget ann"}));
  EXPECT_FALSE(h.tokens->held("ann"));
  EXPECT_EQ(h.inputs.text(InputId::TwoFactorCode), "");
  EXPECT_EQ(h.inputs.focused(), InputId::TwoFactorCode);
  ASSERT_TRUE(state().two_factor);
  EXPECT_EQ(state().two_factor->deadline, h.clock.steady_now() + std::chrono::seconds(300));
  EXPECT_EQ(state().message_text, "");

  sign_in("ann", "pw");
  EXPECT_EQ(bodies("/account/session").back(), R"({"name":"ann","password":"pw","device":""})");
}

// Spaces are dropped from a numeric code. Dashes are dropped from a recovery code and its letters
// uppercased. A WRONG_CODE reply keeps the page. The two last codes are refused without a request,
// so the count stays at 2.
TEST_F(Account, CodesAreNormalizedOrRefused) {
  challenged();
  fake().on("POST", "/account/session/code",
            FakeLoginService::reply(401, R"({"error":"wrong code","code":"WRONG_CODE","left":2})"));
  send_code(" 123 456 ");
  send_code("abcd-efgh-jkmn-pqrs");
  EXPECT_EQ(bodies("/account/session/code"),
            (std::vector<std::string>{R"({"challenge":"ch","code":"123456","trust":false,"label":""})",
                                      R"({"challenge":"ch","code":"ABCDEFGHJKMNPQRS","trust":false,"label":""})"}));
  // A wrong code keeps the page and the challenge.
  EXPECT_EQ(state().page, LauncherPage::TwoFactorSignIn);
  EXPECT_TRUE(state().two_factor);
  EXPECT_EQ(state().message_kind, MessageKind::Failure);
  for (const std::string code : {"12345", "ABCDEFGHIJKMNPQR"}) {
    send_code(code);
    EXPECT_EQ(state().message_text, "The 6-digit code from your authenticator app, or a recovery code.");
  }
  EXPECT_EQ(bodies("/account/session/code").size(), 2u);
}

// The account is captured when the code is sent. The token goes to "ann" even though
// "someone-else" was typed meanwhile, and the trusted request carries device_label() as its label.
TEST_F(Account, TrustStoresTheDeviceTokenForTheCapturedAccount) {
  challenged();
  h.launcher().click(element_id::trust_device);
  fake().on("POST", "/account/session/code",
            FakeLoginService::reply(200, R"({"token":"tok","expires_in":3600,"device":"dev-new"})"));
  h.inputs.set_text(InputId::TwoFactorCode, "123456");
  h.launcher().click(element_id::send_code);
  // Back to sign in while the code step runs: the challenge goes, the page stays.
  h.launcher().click(element_id::code_to_sign_in);
  h.inputs.set_text(InputId::SignInAccount, "someone-else");
  EXPECT_EQ(state().page, LauncherPage::TwoFactorSignIn);
  h.settle();
  EXPECT_EQ(bodies("/account/session/code").back(),
            R"({"challenge":"ch","code":"123456","trust":true,"label":")" + launcher::device_label() + R"("})");
  EXPECT_EQ(h.tokens->held("ann"), "dev-new");
  EXPECT_FALSE(h.tokens->held("someone-else"));
  EXPECT_EQ(state().page, LauncherPage::Home);
}

TEST_F(Account, APassedDeadlineAndAnExpiredChallengeGoBackToSignIn) {
  challenged();
  // Advancing exactly 300 s already counts as past the deadline, so nothing is sent.
  h.clock.advance(std::chrono::seconds(300));
  send_code("123456");
  EXPECT_EQ(state().message_text, "The sign-in ran out of time: enter your password again.");
  EXPECT_EQ(state().page, LauncherPage::SignIn);
  EXPECT_FALSE(state().two_factor);
  EXPECT_TRUE(bodies("/account/session/code").empty());

  challenged();
  // A server-side CHALLENGE_EXPIRED also returns to sign-in and logs exactly one warning.
  fake().on("POST", "/account/session/code",
            FakeLoginService::reply(401, R"({"error":"too late","code":"CHALLENGE_EXPIRED"})"));
  orvo::testing::LogCapture log;
  send_code("123456");
  EXPECT_EQ(state().page, LauncherPage::SignIn);
  EXPECT_FALSE(state().two_factor);
  EXPECT_EQ(state().message_kind, MessageKind::Failure);
  expect_one_job_warning(log, "sign-in code");
}

// A bad email and unequal passwords are both named in one message, and no job is queued.
TEST_F(Account, SignUpChecksNameTheFailedFields) {
  fill_sign_up("ann@example");
  h.inputs.set_text(InputId::PasswordAgain, "password2");
  h.launcher().click(element_id::sign_up);
  EXPECT_EQ(state().message_text, "Not yet: check the email and the password again (in red above).");
  EXPECT_TRUE(state().show_field_errors);
  EXPECT_EQ(h.executor.pending(), 0u);
}

// The email in the message is the one captured at the click; the text typed before settle is not
// used. Name and email are sent trimmed. The sign-in name is filled in, the sign-up inputs are
// cleared, and no session request follows.
TEST_F(Account, RegistrationThatMustConfirmNamesTheEmailSent) {
  fake().on("POST", "/account/register", FakeLoginService::reply(200, R"({"confirm_email":true})"));
  fill_sign_up(" ann@example.com ");
  h.launcher().click(element_id::sign_up);
  EXPECT_EQ(state().message_text, "Making your account...");
  EXPECT_EQ(h.inputs.text(InputId::SignInAccount), "ann");
  h.inputs.set_text(InputId::Email, "typed-later@example.com");
  h.settle();
  EXPECT_EQ(bodies("/account/register"),
            std::vector<std::string>{R"({"name":"ann","password":"password1","email":"ann@example.com"})"});
  EXPECT_EQ(state().page, LauncherPage::SignIn);
  EXPECT_EQ(state().message_kind, MessageKind::Success);
  EXPECT_EQ(state().message_title, "Account made");
  EXPECT_EQ(state().message_text,
            "A link to confirm your email is on its way to ann@example.com. Open it, then sign in here.");
  for (const InputId id : {InputId::SignUpAccount, InputId::Email, InputId::Password, InputId::PasswordAgain}) {
    EXPECT_EQ(h.inputs.text(id), "");
  }
  EXPECT_EQ(h.inputs.focused(), InputId::SignInPassword);
  EXPECT_TRUE(bodies("/account/session").empty());
}

// With confirm_email false, registration asks for a session straight away. Each reply leads to its
// own page and message kind, always with an empty device.
TEST_F(Account, RegistrationSignsInAtOnce) {
  struct Row {
    std::string name;
    FakeLoginService::Reply session;
    LauncherPage page;
    MessageKind kind;
  };
  const std::vector<Row> rows{
      {"unconfirmed", FakeLoginService::reply(403, R"({"error":"confirm first","code":"UNCONFIRMED"})"),
       LauncherPage::SignIn, MessageKind::Success},
      {"a challenge", FakeLoginService::reply(200, challenge_body), LauncherPage::TwoFactorSignIn, MessageKind::Plain},
      {"a session", FakeLoginService::reply(200, session_body), LauncherPage::Home, MessageKind::Plain},
  };
  fake().on("POST", "/account/register", FakeLoginService::reply(200, R"({"confirm_email":false})"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake().on("POST", "/account/session", row.session);
    fill_sign_up("ann@example.com");
    h.launcher().click(element_id::sign_up);
    h.settle();
    EXPECT_EQ(state().page, row.page);
    EXPECT_EQ(state().message_kind, row.kind);
    EXPECT_EQ(bodies("/account/session").back(), R"({"name":"ann","password":"password1","device":""})");
  }
}

// "no-at" is refused, while " x@ " is trimmed and sent. A 7-character code is refused and marks
// the fields; the 8-character code, once trimmed, goes through and clears the marks.
TEST_F(Account, PasswordReset) {
  fake().on("POST", "/account/reset", FakeLoginService::reply(204));
  fake().on("POST", "/account/reset/confirm", FakeLoginService::reply(204));
  state().page = LauncherPage::Reset;
  h.inputs.set_text(InputId::ResetEmail, "no-at");
  h.launcher().click(element_id::send_code);
  EXPECT_EQ(state().message_text, "The email of your account, please.");
  h.inputs.set_text(InputId::ResetEmail, " x@ ");
  h.launcher().click(element_id::send_code);
  EXPECT_EQ(state().message_text, "Sending the code...");
  h.settle();
  EXPECT_EQ(bodies("/account/reset"), std::vector<std::string>{R"({"email":"x@"})"});
  EXPECT_TRUE(state().code_sent);
  EXPECT_EQ(state().message_text, "If an account has that email, a code is on its way. It works for 30 minutes.");

  h.inputs.set_text(InputId::ResetCode, "ABC1234");
  h.inputs.set_text(InputId::Password, "password1");
  h.inputs.set_text(InputId::PasswordAgain, "password1");
  h.launcher().click(element_id::set_password);
  EXPECT_EQ(state().message_text, "The 8-character code, and a new password twice.");
  EXPECT_TRUE(state().show_field_errors);
  h.inputs.set_text(InputId::ResetCode, " ABC12345 ");
  h.launcher().click(element_id::set_password);
  EXPECT_FALSE(state().show_field_errors);
  EXPECT_EQ(state().message_text, "Setting your password...");
  h.settle();
  EXPECT_EQ(bodies("/account/reset/confirm"),
            std::vector<std::string>{R"({"email":"x@","code":"ABC12345","password":"password1"})"});
  EXPECT_EQ(state().page, LauncherPage::SignIn);
  EXPECT_FALSE(state().code_sent);
  EXPECT_EQ(state().message_title, "Password changed");
  EXPECT_EQ(state().message_text, "Sign in with your new password.");
  EXPECT_EQ(h.inputs.text(InputId::ResetCode), "");
}

// The code goes to the service trimmed and otherwise as typed, letter case
// and inner spaces kept; a trimmed text of other than 8 bytes is refused
// here and never sent.
TEST_F(Account, TheResetCodeIsSentTrimmedAsTyped) {
  fake().on("POST", "/account/reset/confirm", FakeLoginService::reply(204));
  // The accented row is four two-byte characters, which makes 8 bytes and is sent. The last row
  // trims to "abcd efgh", 9 bytes, and is refused.
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"ABCDEFGH", "ABCDEFGH"},
      {"abcdefgh", "abcdefgh"},
      {"\t abCDefgh \n", "abCDefgh"},
      {"abc efgh", "abc efgh"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"  abcd efgh ", std::nullopt},
  };
  std::vector<std::string> sent;
  for (const auto& [typed, code] : rows) {
    SCOPED_TRACE(typed);
    // Each row resets the page and code_sent, so the rows do not depend on one another.
    state().page = LauncherPage::Reset;
    state().code_sent = true;
    h.inputs.set_text(InputId::ResetEmail, "ann@example.invalid");
    h.inputs.set_text(InputId::ResetCode, typed);
    h.inputs.set_text(InputId::Password, "password1");
    h.inputs.set_text(InputId::PasswordAgain, "password1");
    h.launcher().click(element_id::set_password);
    h.settle();
    if (!code) {
      EXPECT_EQ(state().message_text, "The 8-character code, and a new password twice.");
      continue;
    }
    EXPECT_EQ(state().message_title, "Password changed");
    sent.push_back(R"({"email":"ann@example.invalid","code":")" + *code + R"(","password":"password1"})");
  }
  EXPECT_EQ(bodies("/account/reset/confirm"), sent);
}

// Enter in "Email of your account" mails the code, as the button does; once
// the code is mailed the page's submit is "Set password", never Enter there.
TEST_F(Account, EnterOnTheResetPageMailsTheCode) {
  fake().on("POST", "/account/reset", FakeLoginService::reply(204));
  state().page = LauncherPage::Reset;
  h.inputs.set_text(InputId::ResetEmail, "ann@example.invalid");
  h.inputs.press_enter(InputId::ResetEmail);
  EXPECT_EQ(state().message_text, "Sending the code...");
  h.settle();
  EXPECT_TRUE(state().code_sent);
  // After the code is mailed, Enter there sends nothing; the request count stays at 1.
  h.inputs.press_enter(InputId::ResetEmail);
  h.settle();
  EXPECT_EQ(bodies("/account/reset"), std::vector<std::string>{R"({"email":"ann@example.invalid"})"});
  // Elsewhere the input's Enter does nothing.
  state().page = LauncherPage::SignIn;
  state().code_sent = false;
  h.inputs.press_enter(InputId::ResetEmail);
  h.settle();
  EXPECT_EQ(bodies("/account/reset").size(), 1u);
}

// A keyring that does not keep the token must not pass for one that did.
TEST_F(Account, ATokenTheStoreDidNotKeepIsSaidOnHome) {
  const std::string not_remembered =
      "This device could not be remembered, so the next sign-in will ask for a code again.";
  struct Case {
    const char* name;
    bool stores_fail;
    std::string answer;
    std::string message;
  };
  const Case cases[] = {
      {"kept", false, R"({"token":"tok","expires_in":3600,"device":"dev-new"})", ""},
      {"the store failed", true, R"({"token":"tok","expires_in":3600,"device":"dev-new"})", not_remembered},
      {"the service gave no token", false, R"({"token":"tok","expires_in":3600})", not_remembered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The session is cleared so that each case signs in afresh. A failing store and a reply with
    // no device token lead to the same plain message on Home.
    state().session.reset();
    h.tokens->set_stores_fail(c.stores_fail);
    challenged();
    h.launcher().click(element_id::trust_device);
    fake().on("POST", "/account/session/code", FakeLoginService::reply(200, c.answer));
    send_code("123456");
    EXPECT_EQ(state().page, LauncherPage::Home);
    EXPECT_EQ(state().message_text, c.message);
    if (!c.message.empty()) {
      EXPECT_EQ(state().message_kind, MessageKind::Plain);
    }
  }
}

TEST_F(Account, FailedJobsWarnOnceAndKeepThePage) {
  // A 401 keeps the sign-in page with a failure and logs one warning. Once the fake is stopped,
  // the warning carries "causes". The typed password stays after a failure.
  fake().on("POST", "/account/session", FakeLoginService::reply(401, R"({"error":"wrong name or password"})"));
  {
    orvo::testing::LogCapture log;
    sign_in("ann", "pw");
    EXPECT_EQ(state().busy, BusyState::Idle);
    EXPECT_EQ(state().page, LauncherPage::SignIn);
    EXPECT_EQ(state().message_kind, MessageKind::Failure);
    EXPECT_FALSE(state().message_text.empty());
    expect_one_job_warning(log, "sign in");
  }
  fake().stop();
  orvo::testing::LogCapture log;
  sign_in("ann", "pw");
  expect_one_job_warning(log, "sign in");
  EXPECT_TRUE(log.events().back().fields.contains("causes"));
  EXPECT_EQ(h.inputs.text(InputId::SignInPassword), "pw");
}

// Sign-in takes over from a running check. The abandoned check arms no timer and only marks a
// re-check as due; its result, when it runs, changes nothing. After sign-in, the new check is the
// one that was owed.
TEST_F(Account, ASignInAbandonsARunningCheck) {
  fake().on("POST", "/account/session", FakeLoginService::reply(200, session_body));
  state().versions.reset();
  h.access().check_now();
  ASSERT_EQ(state().busy, BusyState::Checking);
  h.inputs.set_text(InputId::SignInAccount, "ann");
  h.inputs.set_text(InputId::SignInPassword, "pw");
  h.launcher().click(element_id::sign_in);
  EXPECT_EQ(state().busy, BusyState::Account);
  // The abandoned check arms no re-check; it is owed to the next idle render.
  EXPECT_TRUE(h.timers.armed().empty());
  EXPECT_TRUE(state().recheck_due);
  h.executor.run_next();  // the abandoned check
  h.poster->drain();
  EXPECT_EQ(state().busy, BusyState::Account);
  EXPECT_FALSE(state().versions);
  h.executor.run_next();  // the sign-in
  h.poster->drain();
  EXPECT_EQ(state().page, LauncherPage::Home);
  EXPECT_EQ(state().busy, BusyState::Checking);  // versions never fetched: a new check
  EXPECT_FALSE(state().recheck_due);             // which is the owed one
}

}  // namespace
}  // namespace orvo::window::testing
