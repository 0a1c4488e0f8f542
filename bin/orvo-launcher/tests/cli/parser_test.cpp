/*
 * Drives parse_cli through a wrapper that answers environment lookups from a map, then checks
 * usage errors, help text, parsed commands and where the config path comes from. A failed or help
 * parse comes back as the CliExit error, holding a status and the stdout and stderr text. A
 * successful parse holds the client folder, the trust and config paths, and the chosen command.
 * The usage strings are built from one shared prefix, so each command's expected usage line
 * follows from it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "orvo/app/cli/cli.h"

namespace orvo::app {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

// The map's transparent comparator lets a string_view name find a std::string key without a copy.
// A missing name gives nullopt, while a name set to "" gives an empty string; the config test
// relies on that difference.
std::expected<Cli, CliExit> parse(std::vector<std::string> args, Env env = {}) {
  return parse_cli(args, [&env](std::string_view name) -> std::optional<std::string> {
    const auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  });
}

// Expected when no command word was recognised, and for invalid UTF-8 even after a command word.
constexpr std::string_view top_usage = "Usage: OrvoLauncher [OPTIONS] SUBCOMMAND\n";
// Each command's usage names the program options first; the trailing space lets each command's own
// part follow directly.
constexpr std::string_view program_options_usage =
    "Usage: OrvoLauncher --client FOLDER [--config FILE] [--trust FILE] ";
const std::string register_usage = std::string(program_options_usage) + "register --account ACCOUNT --email EMAIL\n";
const std::string update_usage = std::string(program_options_usage) + "update\n";
const std::string play_usage = std::string(program_options_usage) +
                               "play --account ACCOUNT --avatar AVATAR [--runner RUNNER]... [-- ARGUMENTS...]\n";

struct UsageCase {
  std::vector<std::string> args;
  std::string message;
  std::string usage;
};

TEST(ParseCli, UsageErrorsAreStatusTwoWithTheMessageAndUsage) {
  // Every case must fail with status 2, print nothing on stdout, and start stderr with "error: ",
  // the message, a blank line and the usage. An --account placed before the command word is not
  // taken by play, which then reports the account as missing. Argument numbers in the UTF-8
  // messages count from 1 at the first listed word.
  const std::vector<UsageCase> cases = {
      {{"kick"}, "the subcommand 'kick' wasn't recognized", std::string(top_usage)},
      {{"--client", "d", "frob"}, "the subcommand 'frob' wasn't recognized", std::string(top_usage)},
      {{"--client", "d"}, "a subcommand is required but one was not provided", std::string(top_usage)},
      {{"--client", "d", "play", "--account", "a"},
       "the following required argument was not provided: avatar",
       play_usage},
      {{"--client", "d", "register", "--account", "a"},
       "the following required argument was not provided: email",
       register_usage},
      {{"--client", "d", "register", "--email", "e"},
       "the following required argument was not provided: account",
       register_usage},
      {{"--client", "d", "play", "--account", "a", "--avatar", "b", "stray"},
       "The following argument was not expected: stray",
       play_usage},
      // A program option after the command word is named, with where it goes.
      {{"play", "--client", "d", "--account", "a", "--avatar", "b"},
       "--client goes before the command word",
       play_usage},
      {{"--client", "x", "update", "--config", "realm.toml"}, "--config goes before the command word", update_usage},
      {{"--client", "x", "update", "--config=realm.toml"}, "--config goes before the command word", update_usage},
      {{"--client", "x", "register", "--account", "a", "--email", "e", "--trust", "ca.pem"},
       "--trust goes before the command word",
       register_usage},
      {{"--client", "d", "--account", "a", "play", "--avatar", "b"},
       "the following required argument was not provided: account",
       play_usage},
      {{"--client", "d", "--account", "a"},
       "a subcommand is required but one was not provided",
       std::string(top_usage)},
      {{"--client", "d", "--version", "update"}, "unknown option --version", update_usage},
      {{"--client", "d", "update", "--", "x"}, "only play takes arguments after \"--\"", update_usage},
      {{"--client", "d", "register", "--account", "a", "--email", "e", "--"},
       "only play takes arguments after \"--\"",
       register_usage},
      {{"--client", "d", "update", "\xC3"}, "argument 4 is not valid UTF-8", std::string(top_usage)},
      {{"--client", "d", "play", "--account", "a", "--avatar", "b", "--", "\xFF"},
       "argument 9 is not valid UTF-8",
       std::string(top_usage)},
      // The start URL joins "?key=value" pieces.
      {{"--client", "d", "play", "--account", "a", "--avatar", "Hero?login=evil.example"},
       "the avatar name cannot hold \"?\"",
       play_usage},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto parsed = parse(c.args);
    // ASSERT stops the whole test at the first case that unexpectedly parses, since error() cannot
    // be read from a value.
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().status, 2);
    EXPECT_EQ(parsed.error().out, "");
    // Only the start of stderr is compared, so anything printed after the usage line is not
    // checked.
    EXPECT_TRUE(parsed.error().err.starts_with("error: " + c.message + "\n\n" + c.usage)) << parsed.error().err;
  }
}

TEST(ParseCli, HelpGoesToStdoutWithStatusZero) {
  // --help works without --client, so help is handled before the required options are checked.
  const auto top = parse({"--help"});
  ASSERT_FALSE(top.has_value());
  EXPECT_EQ(top.error().status, 0);
  EXPECT_EQ(top.error().err, "");
  // Names such as "ORVO_LOG " carry a trailing space so they match only that variable's own row
  // and not a longer name such as ORVO_LOG_STYLE.
  for (const char* text :
       {"Our launcher for a Orvo realm", "Usage: OrvoLauncher [OPTIONS] SUBCOMMAND", "--client FOLDER",
        "The client's app folder (the one with Binaries and VAZavo)", "--config FILE",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text, wrapped
        "The realm's config file [default: ORVO_CONFIG, else the config the built-in login service serves]",
        "--trust FILE",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text, wrapped
        "The only certificate authorities the realm's requests trust (the login service's config always; the "
        "rest unless the config trusts the public roots) [default: the system's trust store]",
        "Make an account", "Patch the install up to the realm's latest version", "Sign in, update, and start the game",
        "ORVO_CONFIG", "ORVO_PASSWORD", "ORVO_2FA_CODE", "ORVO_LOG ", "ORVO_LOG_STYLE", "ORVO_LOG_FORMAT",
        "ORVO_LOG_SPANS"}) {
    EXPECT_NE(top.error().out.find(text), std::string::npos) << text;
  }
  // --version must not appear anywhere in the help, matching its rejection as an unknown option.
  EXPECT_EQ(top.error().out.find("--version"), std::string::npos);
  // Set but empty gives no colours.
  EXPECT_NE(top.error().out.find("CLICOLOR_FORCE   With auto: colours when set, non-empty and not 0"),
            std::string::npos);

  // A command's help is also given without --client and must include that command's full usage
  // line.
  const auto play = parse({"play", "--help"});
  ASSERT_FALSE(play.has_value());
  EXPECT_EQ(play.error().status, 0);
  for (const char* text :
       {"--account ACCOUNT", "--avatar AVATAR", "The avatar name to offer on the creation screen", "--runner RUNNER",
        "What to start Orvo.exe with (Linux: umu-run, wine), one word per --runner", "ARGUMENTS",
        "More arguments for the game"}) {
    EXPECT_NE(play.error().out.find(text), std::string::npos) << text;
  }
  EXPECT_NE(play.error().out.find(play_usage), std::string::npos) << play.error().out;
  const auto reg = parse({"--client", "d", "register", "--help"});
  ASSERT_FALSE(reg.has_value());
  EXPECT_NE(reg.error().out.find("The email the password can be reset by"), std::string::npos);
  EXPECT_NE(reg.error().out.find(register_usage), std::string::npos) << reg.error().out;
}

// Each command's help lists the variables it reads, and only those.
TEST(ParseCli, EachHelpListsTheVariablesItsCommandReads) {
  // Each name in listed must appear in the help text, and each name in not_listed must not.
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> listed;
    std::vector<std::string> not_listed;
  };
  // The log's own, the colour variables its auto style follows, and the
  // proxy variables libcurl reads for every request.
  const std::vector<std::string> logs = {"ORVO_LOG ",      "ORVO_LOG_STYLE", "ORVO_LOG_FORMAT", "ORVO_LOG_SPANS",
                                         "CLICOLOR_FORCE", "NO_COLOR",       "CLICOLOR ",       "TERM ",
                                         "http_proxy ",    "https_proxy ",   "ALL_PROXY ",      "NO_PROXY "};
  // Takes names by value and appends the shared list, so every row expects all the log, colour and
  // proxy variables.
  auto with_logs = [&logs](std::vector<std::string> names) {
    names.insert(names.end(), logs.begin(), logs.end());
    return names;
  };
  // The top-level help lists all three ORVO_ variables. update reads only the config variable,
  // register adds the password, and play adds the 2FA code.
  const Row rows[] = {
      {{"--help"}, with_logs({"ORVO_CONFIG", "ORVO_PASSWORD", "ORVO_2FA_CODE"}), {}},
      {{"update", "--help"}, with_logs({"ORVO_CONFIG"}), {"ORVO_PASSWORD", "ORVO_2FA_CODE"}},
      {{"register", "--help"}, with_logs({"ORVO_CONFIG", "ORVO_PASSWORD"}), {"ORVO_2FA_CODE"}},
      {{"play", "--help"}, with_logs({"ORVO_CONFIG", "ORVO_PASSWORD", "ORVO_2FA_CODE"}), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const auto help = parse(row.args);
    ASSERT_FALSE(help.has_value());
    EXPECT_EQ(help.error().status, 0);
    for (const std::string& name : row.listed) EXPECT_NE(help.error().out.find(name), std::string::npos) << name;
    for (const std::string& name : row.not_listed) EXPECT_EQ(help.error().out.find(name), std::string::npos) << name;
  }
  // Checked apart from the rows because they compare variable names only, not usage lines.
  const auto update = parse({"update", "--help"});
  ASSERT_FALSE(update.has_value());
  EXPECT_NE(update.error().out.find(update_usage), std::string::npos) << update.error().out;
}

TEST(ParseCli, PlayTakesRunnersOneWordEachAndEverythingAfterTheSplit) {
  // Program options accept the --name=value form. After the first "--", every word goes to the
  // game arguments, including a second "--" and "--runner". The account and avatar values keep
  // their spaces.
  const auto parsed = parse({"--client=d", "--trust", "ca.pem", "play", "--account", "a b", "--avatar", "Ann Lee",
                             "--runner", "umu-run", "--runner", "wine", "--", "-x", "y z", "--", "--runner"});
  ASSERT_TRUE(parsed.has_value()) << parsed.error().err;
  EXPECT_EQ(parsed->client, "d");
  EXPECT_EQ(parsed->trust, std::filesystem::path("ca.pem"));
  // With an empty map and no --config option, config stays nullopt.
  EXPECT_EQ(parsed->config, std::nullopt);
  EXPECT_EQ(parsed->command,
            CliCommand(cli_command::Play{"a b", "Ann Lee", {"umu-run", "wine"}, {"-x", "y z", "--", "--runner"}}));
}

TEST(ParseCli, ARunnerOptionTakesOneWord) {
  // The second word is not taken by --runner, so it is a stray word.
  const auto parsed =
      parse({"--client", "d", "play", "--account", "a", "--avatar", "b", "--runner", "umu-run", "wine"});
  ASSERT_FALSE(parsed.has_value());
  // Only the message is matched here, not the usage text after it.
  EXPECT_NE(parsed.error().err.find("not expected: wine"), std::string::npos) << parsed.error().err;
}

TEST(ParseCli, RegisterAndUpdate) {
  const auto reg = parse({"--client", "d", "register", "--account", "ann", "--email", "a@b"});
  ASSERT_TRUE(reg.has_value());
  EXPECT_EQ(reg->command, CliCommand(cli_command::Register{"ann", "a@b"}));
  const auto update = parse({"--client", "d", "update"});
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(update->command, CliCommand(cli_command::Update{}));
}

TEST(ParseCli, ConfigComesFromTheOptionElseTheVariableEvenEmpty) {
  // --config wins over ORVO_CONFIG, and config_from_variable records which of the two supplied the
  // path.
  const auto given = parse({"--client", "d", "--config", "a.toml", "update"}, {{"ORVO_CONFIG", "b.toml"}});
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->config, std::filesystem::path("a.toml"));
  EXPECT_FALSE(given->config_from_variable);
  const auto from_env = parse({"--client", "d", "update"}, {{"ORVO_CONFIG", "b.toml"}});
  ASSERT_TRUE(from_env.has_value());
  EXPECT_EQ(from_env->config, std::filesystem::path("b.toml"));
  EXPECT_TRUE(from_env->config_from_variable);
  // A variable set to an empty string still counts as set, giving an empty path marked as coming
  // from the variable.
  const auto empty = parse({"--client", "d", "update"}, {{"ORVO_CONFIG", ""}});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->config, std::filesystem::path(""));
  EXPECT_TRUE(empty->config_from_variable);
  const auto empty_option = parse({"--client", "d", "--config", "", "update"}, {{"ORVO_CONFIG", ""}});
  ASSERT_TRUE(empty_option.has_value());
  EXPECT_EQ(empty_option->config, std::filesystem::path(""));
  EXPECT_FALSE(empty_option->config_from_variable);
  // parse's default map is empty, so ORVO_CONFIG is unset here whatever this process's real
  // environment holds.
  const auto unset = parse({"--client", "d", "update"});
  ASSERT_TRUE(unset.has_value());
  EXPECT_EQ(unset->config, std::nullopt);
}

}  // namespace
}  // namespace orvo::app
