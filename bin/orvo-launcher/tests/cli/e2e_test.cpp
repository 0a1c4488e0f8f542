// The command line end to end: the built program against an in-process
// development realm (and nginx for the http patch server).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "launcher_run.h"
#include "orvo/base/read_file.h"
#include "orvo/config/valid_config.h"
#include "orvo/dev_realm/dev_realm.h"
#include "orvo/launcher/errors/error.h"
#include "orvo/test/lock_holder.h"
#include "orvo/test/nginx_server.h"
#include "orvo/test/test_pki.h"
#include "realm_fixture.h"

namespace orvo::app::testing {
namespace {

constexpr std::string_view cli_target = "OrvoLauncher::cli";

std::string read_text(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  return bytes ? *bytes : std::string("<unreadable: ") + path.string() + ">";
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += text + "\n";
  return all;
}

// The realm on a temp folder, a client folder beside it and a fresh copy of
// the program for every run (a served build may replace it).
class CliFlow : public RealmFixture {
 protected:
  std::filesystem::path fresh_launcher() { return dir_ / ("bin-" + std::to_string(++runs_)) / "OrvoLauncher"; }

  std::filesystem::path client() const { return dir_ / "client"; }

  std::vector<std::string> common(std::optional<std::filesystem::path> config = std::nullopt) const {
    return {"--config", (config ? *config : realm_->realm_toml_path()).string(),
            "--trust",  realm_->ca_pem_path().string(),
            "--client", client().string()};
  }

  LauncherRun launch(std::vector<std::string> args, const EnvList& env = {}, std::string_view input = {}) {
    std::vector<std::string> all = common();
    all.insert(all.end(), args.begin(), args.end());
    return run_launcher(fresh_launcher(), all, env, input);
  }

  LauncherRun make_account(std::string_view name, std::string_view email, std::string_view password) {
    return launch({"register", "--account", std::string(name), "--email", std::string(email)},
                  {{"ORVO_PASSWORD", std::string(password)}});
  }

  nlohmann::json account_record(std::string_view name) const {
    const auto doc = nlohmann::json::parse(read_text(realm_->accounts_path()));
    for (const auto& account : doc.at("accounts")) {
      if (account.at("name") == name) return account;
    }
    return nullptr;
  }

  int runs_ = 0;
};

void expect_failure(const LauncherRun& run, std::string_view text) {
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.texts("ERROR"), std::vector<std::string>{std::string(text)}) << run.err;
  EXPECT_EQ(run.texts("ERROR", cli_target).size(), 1u) << run.err;
}

void expect_usage_error(const LauncherRun& run) {
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.count("ERROR"), 0u) << run.err;
  EXPECT_TRUE(contains(run.err, "Usage: OrvoLauncher")) << run.err;
  EXPECT_EQ(run.out, "");
}

void expect_success(const LauncherRun& run) {
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.count("ERROR"), 0u) << run.err;
}

void expect_no_secret(const LauncherRun& run, std::string_view secret) {
  EXPECT_FALSE(contains(run.out, secret)) << run.out;
  EXPECT_FALSE(contains(run.err, secret)) << run.err;
}

TEST_F(CliFlow, ExitStatuses) {
  start_realm();
  const auto toml = realm_->realm_toml_path().string();
  const auto d = client().string();
  const auto missing = (dir_ / "missing.pem").string();
  const auto key_only = dir_.write_file("key-only.pem", orvo::testing::shared_pki().key_only_pem()).string();
  const auto missing_toml = dir_ / "missing.toml";

  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"KICK", "ban"}, {"kick", "\xff", "more"}}) {
    // The window mode: with no display (a clean environment) Qt's platform
    // cannot start, which is the fatal path in the program's own words
    // (Qt's, which advise reinstalling, only at DEBUG).
    const auto run = run_launcher(fresh_launcher(), args);
    EXPECT_EQ(run.status, 1);
    const auto errors = run.texts("ERROR", "OrvoLauncher");
    ASSERT_EQ(errors.size(), 1u) << run.err;
    EXPECT_EQ(errors[0], "OrvoLauncher could not open its window:") << run.err;
    EXPECT_FALSE(contains(run.err, "no Qt platform plugin could be initialized")) << run.err;
    EXPECT_EQ(run.count("ERROR"), 1u) << run.err;
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"play", "--help"}}) {
    const auto run = run_launcher(fresh_launcher(), args);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.out, "Usage: OrvoLauncher")) << run.out;
    EXPECT_EQ(run.err, "");
  }
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"kick"},
           {"--client", d, "frob"},
           {"--client", d},
           {"--client", d, "play", "--account", "a"},
           {"--client", d, "play", "--account", "a", "--avatar", "b", "stray"},
           {"play", "--client", d, "--account", "a", "--avatar", "b"},
           {"--client", d, "--version", "update"},
           {"--client", d, "update", "--", "x"},
           {"--client", d, "update", "\xff"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(args));
    expect_usage_error(run_launcher(fresh_launcher(), args));
  }

  expect_failure(run_launcher(fresh_launcher(), {"--config", toml, "--trust", missing, "--client", d, "update"}),
                 missing + ": No such file or directory");
  expect_failure(
      run_launcher(fresh_launcher(), {"--config", toml, "--trust", dir_.path().string(), "--client", d, "update"}),
      dir_.path().string() + ": Is a directory");
  expect_failure(run_launcher(fresh_launcher(), {"--config", missing_toml.string(), "--client", d, "update"}),
                 config::describe_config_error(config::load_config_file(missing_toml).error()));
  expect_failure(run_launcher(fresh_launcher(), {"--client", d, "update"}, {{"ORVO_CONFIG", ""}}),
                 "ORVO_CONFIG is set but empty: set it to a file's path, or unset it");
  expect_failure(run_launcher(fresh_launcher(), {"--config", toml, "--trust", key_only, "--client", d, "update"}),
                 launcher::describe_launcher_error(launcher::LauncherError::NoTrust{}));
}

// A mistyped option is named before any check of what is missing, a missing
// value as a missing value; the first line of stderr is the whole message.
TEST_F(CliFlow, MistypedOptionsAreNamed) {
  struct Row {
    std::vector<std::string> args;
    std::string first_line;
  };
  const std::vector<Row> rows = {
      {{"--clinet", "/x", "update"}, "error: unknown option --clinet"},
      {{"--clinet=/x", "update"}, "error: unknown option --clinet"},
      {{"--bogus"}, "error: unknown option --bogus"},
      {{"--version"}, "error: unknown option --version"},
      {{"--client", "d", "update", "-x"}, "error: unknown option -x"},
      {{"--clinet", "/x", "play", "--account", "a"}, "error: unknown option --clinet"},
      {{"--client"}, "error: a value is required for '--client FOLDER' but none was supplied"},
      {{"--client", "--config", "x", "update"},
       "error: a value is required for '--client FOLDER' but none was supplied"},
      {{"--client", "d", "register", "--account", "--email", "e"},
       "error: a value is required for '--account ACCOUNT' but none was supplied"},
      {{"--client", "d", "play", "--account", "a", "--avatar", "b", "--runner"},
       "error: a value is required for '--runner RUNNER' but none was supplied"},
      {{"--client", "d", "play", "--account", "a", "--avatar", "Hero?login=evil.example"},
       "error: the avatar name cannot hold \"?\""},
      {{"--client", "x", "update", "--config", "realm.toml"}, "error: --config goes before the command word"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const auto run = run_launcher(fresh_launcher(), row.args);
    expect_usage_error(run);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), row.first_line) << run.err;
  }
}

TEST_F(CliFlow, UsageErrorsDeleteNothingAndOtherRunsCleanUpLeftovers) {
  start_realm();
  const auto launcher = fresh_launcher();
  std::filesystem::create_directories(launcher.parent_path());
  std::filesystem::copy_file(built_launcher(), launcher);
  const auto leftover = dir_.write_file(launcher.parent_path().filename() / "OrvoLauncher.old", "old build");
  expect_usage_error(run_launcher(launcher, {"--client", "d", "update", "--", "x"}));
  EXPECT_TRUE(std::filesystem::exists(leftover));
  const auto run = run_launcher(launcher, {"--trust", (dir_ / "missing").string(), "--client", "d", "update"});
  expect_failure(run, (dir_ / "missing").string() + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

TEST_F(CliFlow, AnEmptyPasswordIsAPassword) {
  start_realm();
  const auto made = make_account("ann", "ann@example.invalid", "");
  expect_success(made);
  EXPECT_TRUE(made.has("INFO", "account 'ann' made")) << made.err;
  EXPECT_FALSE(contains(made.err, "password: "));

  const auto played =
      launch({"play", "--account", "ann", "--avatar", "Ann", "--runner", "sh"}, {{"ORVO_PASSWORD", ""}});
  expect_success(played);
  const auto wrong =
      launch({"play", "--account", "ann", "--avatar", "Ann", "--runner", "sh"}, {{"ORVO_PASSWORD", "x"}});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.count("ERROR"), 1u) << wrong.err;
  EXPECT_TRUE(contains(joined(wrong.texts("ERROR")), "wrong account name or password")) << wrong.err;
}

TEST_F(CliFlow, APasswordFromStdinKeepsItsSpacesAndSignsInLater) {
  start_realm();
  const std::string password = "Pw-From-Stdin  ";
  const auto made = launch({"register", "--account", "bo", "--email", "bo@example.invalid"}, {}, password + "\r\n");
  expect_success(made);
  EXPECT_TRUE(made.err.starts_with("password: ")) << made.err;
  expect_no_secret(made, "Pw-From-Stdin");
  const auto played =
      launch({"play", "--account", "bo", "--avatar", "Bo", "--runner", "sh"}, {{"ORVO_PASSWORD", password}});
  expect_success(played);
  expect_no_secret(played, "Pw-From-Stdin");
}

// cron, CI or "< /dev/null": the end of input at a prompt is no secret at
// all, while an empty line typed on purpose is an empty one. Each prompt's
// line is ended, so the ERROR is a log line of its own.
TEST_F(CliFlow, TheEndOfInputAtEachPromptIsAnErrorAndSendsNothing) {
  start_realm();
  expect_success(make_account("tf", "tf+2fa@example.invalid", "pw"));
  const std::vector<std::string> play = {"play", "--account", "tf", "--avatar", "Tf", "--runner", "sh"};

  const auto no_password = launch({"register", "--account", "eo", "--email", "eo@example.invalid"});
  expect_failure(no_password, "no password given: set ORVO_PASSWORD or type it at the prompt");
  EXPECT_TRUE(no_password.err.starts_with("password: \n[")) << no_password.err;
  EXPECT_TRUE(account_record("eo").is_null());

  expect_failure(launch(play), "no password given: set ORVO_PASSWORD or type it at the prompt");
  const auto no_code = launch(play, {}, "pw\n");
  expect_failure(no_code, "no two-factor code given: set ORVO_2FA_CODE or type it at the prompt");
  EXPECT_TRUE(contains(no_code.err, "code from your authenticator app: \n[")) << no_code.err;
  EXPECT_FALSE(std::filesystem::exists(client() / ".orvo-version")) << "nothing is installed without a session";

  const auto empty_line = launch({"register", "--account", "el", "--email", "el@example.invalid"}, {}, "\n");
  expect_success(empty_line);
  EXPECT_FALSE(account_record("el").is_null());
}

TEST_F(CliFlow, ConfirmationIsAnnouncedAndHoldsTheSignInAndNamesAreTakenOnce) {
  dev_realm::Options options;
  options.confirm_email = true;
  start_realm(options);
  const auto made = make_account("cy", "cy@example.invalid", "pw");
  expect_success(made);
  EXPECT_EQ(made.texts("INFO", cli_target),
            (std::vector<std::string>{"account 'cy' made",
                                      "it signs in once its email is confirmed: the link is on its way to "
                                      "cy@example.invalid"}));
  const auto played =
      launch({"play", "--account", "cy", "--avatar", "Cy", "--runner", "sh"}, {{"ORVO_PASSWORD", "pw"}});
  EXPECT_EQ(played.status, 1);
  ASSERT_EQ(played.count("ERROR"), 1u) << played.err;
  EXPECT_TRUE(played.texts("ERROR").front().starts_with("the email is not confirmed: ")) << played.err;
  EXPECT_FALSE(std::filesystem::exists(client() / ".orvo-version")) << "nothing is installed before the sign-in";

  const auto again = make_account("cy", "cy2@example.invalid", "pw");
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(contains(joined(again.texts("ERROR")), "the account name is taken")) << again.err;
}

TEST_F(CliFlow, UpdateBringsAFreshFolderToTheLatestVersionThenFindsItUpToDate) {
  start_realm();
  const auto first = launch({"update"});
  expect_success(first);
  const auto versions = first.texts("INFO", cli_target);
  ASSERT_FALSE(versions.empty()) << first.err;
  EXPECT_TRUE(versions.back().starts_with("version 0 to 2: ")) << versions.back();
  EXPECT_TRUE(std::regex_match(versions.back(), std::regex(R"(version 0 to 2: \d+ file\(s\) put, 1 removed)")))
      << versions.back();
  EXPECT_EQ(read_text(client() / ".orvo-version"), "2");
  EXPECT_TRUE(std::filesystem::exists(client() / "VAZavo/Content/notes.txt"));
  EXPECT_FALSE(std::filesystem::exists(client() / "VAZavo/Content/old.txt"));

  const auto second = launch({"update"});
  expect_success(second);
  EXPECT_EQ(second.texts("INFO", cli_target), std::vector<std::string>{"version 2: up to date"}) << second.err;
}

// A command line on a folder another launcher is installing in ends at once
// with one ERROR saying so and status 1, touching nothing; once the other is
// gone, even killed in the middle, the update runs.
TEST_F(CliFlow, AnotherLauncherInstallingInTheFolderIsOneErrorAndStatusOne) {
  start_realm();
  expect_success(make_account("ann", "ann@example.invalid", "pw"));
  auto other = orvo::testing::LockHolder::start(client());
  ASSERT_TRUE(other) << other.error();
  const std::string busy = "another launcher is installing in " + launcher::path_text(client());
  expect_failure(launch({"update"}), busy);
  expect_failure(launch({"play", "--account", "ann", "--avatar", "Ann", "--runner", "sh"}, {{"ORVO_PASSWORD", "pw"}}),
                 busy);
  EXPECT_FALSE(std::filesystem::exists(client() / ".orvo-version"));

  (*other)->kill();
  expect_success(launch({"update"}));
  EXPECT_EQ(read_text(client() / ".orvo-version"), "2");
  EXPECT_FALSE(std::filesystem::exists(client() / ".orvo-lock"));
}

TEST_F(CliFlow, UpdateOverHttpUsesTheDeltaAndSkipsTheSelfUpdate) {
  start_realm();
  auto nginx = orvo::testing::NginxServer::start(realm_->patch_dir(), orvo::testing::shared_pki());
  ASSERT_TRUE(nginx.has_value()) << nginx.error();
  std::string toml = read_text(realm_->realm_toml_path());
  const std::string served = realm_->base_url() + "patch/";
  const auto at = toml.find(served);
  ASSERT_NE(at, std::string::npos) << toml;
  toml.replace(at, served.size(), (*nginx)->http_base());
  const auto config = dir_.write_file("nginx-realm.toml", toml);

  std::vector<std::string> args = common(config);
  args.push_back("update");
  const auto run = run_launcher(fresh_launcher(), args);
  expect_success(run);
  EXPECT_EQ(run.texts("WARN", "orvo_launcher::self_update").size(), 1u) << run.err;
  ASSERT_FALSE(run.texts("INFO", cli_target).empty());
  EXPECT_TRUE(run.texts("INFO", cli_target).back().starts_with("version 0 to 2: ")) << run.err;
  EXPECT_EQ(read_text(client() / ".orvo-version"), "2");

  bool delta = false;
  for (const std::string& line : (*nginx)->access_log_lines()) {
    if (contains(line, "patches/00002/deltas/") && contains(line, "world.dat")) delta = true;
    EXPECT_FALSE(contains(line, "/files/") && contains(line, "world.dat") && contains(line, "00002")) << line;
  }
  EXPECT_TRUE(delta);
}

TEST_F(CliFlow, PlayStartsTheGameThroughTheRunnersWithoutSecrets) {
  start_realm();
  const std::string password = "Play-Secret-77";
  expect_success(make_account("ann", "ann@example.invalid", password));
  const auto run = launch(
      {"play", "--account", "ann", "--avatar", "Ann Lee", "--runner", "env", "--runner", "sh", "--", "-x", "y z"},
      {{"ORVO_PASSWORD", password}, {"ORVO_FAKE_GAME_EXIT", "3"}});
  expect_success(run);
  const auto infos = run.texts("INFO", cli_target);
  ASSERT_FALSE(infos.empty()) << run.err;
  EXPECT_TRUE(std::regex_match(infos.back(), std::regex(R"(the game is running \(process \d+\))"))) << infos.back();
  EXPECT_TRUE(contains(run.out, "fake game: argument [Orvo.exe]\n")) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(fake game: argument \[[^\]]*rsvname=Ann Lee[^\]]*\])")))
      << run.out;
  EXPECT_TRUE(contains(run.out, "fake game: argument [-x]\nfake game: argument [y z]\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "fake game: ORVO_SESSION is set\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "fake game: no secrets in the environment\n")) << run.out;
  EXPECT_EQ(read_text(client() / "Binaries/trusted/trusted.crt"), read_text(realm_->ca_pem_path()));
  expect_no_secret(run, password);
}

TEST_F(CliFlow, PlayWithoutARunnerCannotStartTheInstalledFile) {
  start_realm();
  expect_success(make_account("ann", "ann@example.invalid", "pw"));
  const auto run = launch({"play", "--account", "ann", "--avatar", "Ann"}, {{"ORVO_PASSWORD", "pw"}});
  expect_failure(run, "Permission denied");
}

TEST_F(CliFlow, TwoFactorCodesComeFromTheVariableOrTheInputAndTrustNothing) {
  start_realm();
  const std::string password = "Two-Factor-Pw";
  expect_success(make_account("tf", "tf+2fa@example.invalid", password));
  const std::vector<std::string> play = {"play", "--account", "tf", "--avatar", "Tf", "--runner", "sh"};

  const auto by_env = launch(play, {{"ORVO_PASSWORD", password}, {"ORVO_2FA_CODE", "123456"}});
  expect_success(by_env);
  expect_no_secret(by_env, password);
  expect_no_secret(by_env, "123456");
  const auto record = account_record("tf");
  ASSERT_FALSE(record.is_null());
  EXPECT_TRUE(record.at("devices").empty()) << record.dump();

  const auto wrong = launch(play, {{"ORVO_PASSWORD", password}, {"ORVO_2FA_CODE", "654321"}});
  EXPECT_EQ(wrong.status, 1);
  ASSERT_EQ(wrong.count("ERROR"), 1u) << wrong.err;
  const launcher::LauncherError wrong_code =
      launcher::LauncherError::TwoFactor{{launcher::TwoFactorRefusal::WrongCode{2}}, "wrong code"};
  EXPECT_EQ(wrong.texts("ERROR").front(), launcher::describe_launcher_error(wrong_code));
  expect_no_secret(wrong, "654321");

  const auto typed = launch(play, {}, password + "\n123456\n");
  expect_success(typed);
  EXPECT_TRUE(contains(typed.err, "password: \ncode from your authenticator app: \n")) << typed.err;
  expect_no_secret(typed, password);
  expect_no_secret(typed, "123456");
}

TEST_F(CliFlow, AnOfferedLauncherReplacesTheRunningOneAndRunsTheCommand) {
  std::string offered = read_text(built_launcher());
  offered += "sixteen bytes!!\n";
  const auto offered_path = dir_.write_file("offered/OrvoLauncher", offered);
  dev_realm::Options options;
  options.offer_launcher = offered_path;
  start_realm(options);

  const auto launcher = fresh_launcher();
  const auto run = run_launcher(launcher, [&] {
    auto args = common();
    args.push_back("update");
    return args;
  }());
  expect_success(run);
  std::vector<std::string> infos;
  for (const std::string& text : run.texts("INFO", cli_target)) {
    if (!text.starts_with("patch ")) infos.push_back(text);
  }
  ASSERT_EQ(infos.size(), 2u) << run.err;
  EXPECT_EQ(infos[0], "the launcher was updated: starting the new one");
  EXPECT_TRUE(infos[1].starts_with("version 0 to 2: ")) << infos[1];
  EXPECT_EQ(read_text(launcher), offered);
  for (const auto& entry : std::filesystem::directory_iterator(launcher.parent_path())) {
    EXPECT_EQ(entry.path().filename(), "OrvoLauncher") << "left behind: " << entry.path();
  }

  // An install ahead of the realm: the new launcher's failure is the status.
  std::filesystem::remove_all(client());
  std::filesystem::create_directories(client());
  dir_.write_file("client/.orvo-version", "9");
  const auto ahead = run_launcher(fresh_launcher(), [&] {
    auto args = common();
    args.push_back("update");
    return args;
  }());
  EXPECT_EQ(ahead.status, 1) << ahead.err;
  EXPECT_TRUE(ahead.has("INFO", "the launcher was updated: starting the new one")) << ahead.err;
  EXPECT_EQ(ahead.texts("ERROR"),
            std::vector<std::string>{launcher::describe_launcher_error(launcher::LauncherError::Ahead{9, 2})})
      << ahead.err;
}

TEST_F(CliFlow, AnOfferedBuildThatCannotRunFailsTheCommand) {
  const auto offered_path = dir_.write_file("offered/OrvoLauncher", "not a program at all\n");
  dev_realm::Options options;
  options.offer_launcher = offered_path;
  start_realm(options);
  auto args = common();
  args.push_back("update");
  const auto run = run_launcher(fresh_launcher(), args);
  EXPECT_TRUE(run.has("INFO", "the launcher was updated: starting the new one")) << run.err;
  expect_failure(run, "Exec format error");
  EXPECT_FALSE(std::filesystem::exists(client() / ".orvo-version")) << "the game is not updated by the old launcher";
}

TEST_F(CliFlow, JsonLogLinesAllParse) {
  start_realm();
  const auto run = launch({"update"}, {{"ORVO_LOG_FORMAT", "json"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.lines.empty());
  ASSERT_FALSE(run.other_lines.empty());
  std::size_t cli_lines = 0;
  for (const std::string& line : run.other_lines) {
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << line;
    if (parsed.value("target", "") == cli_target) ++cli_lines;
    if (parsed.value("message", "").starts_with("version ")) {
      EXPECT_EQ(parsed.value("target", ""), cli_target);
    }
  }
  EXPECT_GE(cli_lines, 1u);
}

}  // namespace
}  // namespace orvo::app::testing
