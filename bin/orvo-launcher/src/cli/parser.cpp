// The command line's parser (CLI11) and the usage reports.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "orvo/app/cli/cli.h"
#include "orvo/base/utf8.h"

namespace orvo::app {
namespace {

constexpr std::string_view program_name = "OrvoLauncher";

// The environment variables, each with the commands that read it, for the
// footer of each help: a command's help lists only what it reads.
struct Variable {
  std::string_view line;
  bool register_reads;
  bool update_reads;
  bool play_reads;
};
constexpr Variable environment_variables[] = {
    {"  ORVO_CONFIG      The realm's config file, when --config is not given", true, true, true},
    {"  ORVO_PASSWORD    The account's password (else it is asked for)", true, false, true},
    {"  ORVO_2FA_CODE    The code from the authenticator app (else it is asked for)", false, false, true},
    {"  ORVO_LOG         Which log lines are shown [default: info]", true, true, true},
    {"  ORVO_LOG_STYLE   Colours in log lines: auto, always or never", true, true, true},
    // What auto follows, first rule first (and no colours off a terminal).
    {"  CLICOLOR_FORCE   With auto: colours when set, non-empty and not 0", true, true, true},
    {"  NO_COLOR         With auto: no colours when set and not empty", true, true, true},
    {"  CLICOLOR         With auto: no colours when 0", true, true, true},
    {"  TERM             With auto: no colours when dumb", true, true, true},
    {"  ORVO_LOG_FORMAT  The log line format: text or json", true, true, true},
    {"  ORVO_LOG_SPANS   Log span events: close", true, true, true},
    // libcurl reads these for every request of the commands that go online
    // (all three do: register asks the login service).
    {"  http_proxy       The proxy for http addresses (lower case only)", true, true, true},
    {"  https_proxy      The proxy for https addresses (also HTTPS_PROXY)", true, true, true},
    {"  ALL_PROXY        The proxy for addresses the two above do not cover (also all_proxy)", true, true, true},
    {"  NO_PROXY         Hosts, domains and address ranges reached without a proxy, comma separated (also "
     "no_proxy)",
     true, true, true},
};

template <class Reads>
std::string footer(Reads reads) {
  std::string text = "Environment variables:";
  for (const Variable& variable : environment_variables) {
    if (reads(variable)) text += fmt::format("\n{}", variable.line);
  }
  return text;
}

// "--client FOLDER", "[--config FILE]", "[--runner RUNNER]...", and play's
// words after "--" as "[-- ARGUMENTS...]".
std::string option_usage(const CLI::Option& option) {
  if (option.get_positional()) return fmt::format("[-- {}...]", option.get_name());
  std::string word = fmt::format("--{} {}", option.get_lnames().front(), option.get_type_name());
  if (option.get_required()) return word;
  return fmt::format("[{}]{}", word, option.get_items_expected_max() > 1 ? "..." : "");
}

std::string options_usage(const CLI::App& app) {
  std::string text;
  for (const CLI::Option* option : app.get_options()) {
    if (option == app.get_help_ptr()) continue;
    text += " " + option_usage(*option);
  }
  return text;
}

// A command's usage names the program's options before the command word,
// where they must stand, and the command's own after it.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
    const CLI::App* parent = app->get_parent();
    if (parent == nullptr) return CLI::Formatter::make_usage(app, std::move(name));
    return fmt::format("Usage: {}{} {}{}\n", program_name, options_usage(*parent), app->get_name(),
                       options_usage(*app));
  }
};

// CLI11 takes the word after an option as its value even when it is the
// next option ("--client --config x"); such a value is refused, and the
// report names the option whose value is missing.
bool looks_like_an_option(std::string_view value) { return value.starts_with("--"); }

const CLI::Validator not_an_option(
    [](std::string& value) { return looks_like_an_option(value) ? "a value is missing" : std::string(); }, "");

// The values the parser fills; taken over into Cli afterwards.
struct Fields {
  std::string client;
  std::string config;
  std::string trust;
  std::string account;
  std::string email;
  std::string avatar;
  std::vector<std::string> runner;
  std::vector<std::string> stray;  // words that would have filled ARGUMENTS without "--"
};

// The options the rules below look at, for their counts.
struct Parser {
  CLI::App app{"Our launcher for a Orvo realm", std::string(program_name)};
  CLI::Option* client = nullptr;
  CLI::Option* config = nullptr;
  CLI::Option* trust = nullptr;
  CLI::App* register_command = nullptr;
  CLI::Option* register_account = nullptr;
  CLI::Option* email = nullptr;
  CLI::App* update_command = nullptr;
  CLI::App* play_command = nullptr;
  CLI::Option* play_account = nullptr;
  CLI::Option* avatar = nullptr;
  CLI::Option* runner = nullptr;
  CLI::Option* arguments = nullptr;

  explicit Parser(Fields& f) {
    app.formatter(std::make_shared<UsageFormatter>());
    app.footer(footer([](const Variable&) { return true; }));
    client = app.add_option("--client", f.client, "The client's app folder (the one with Binaries and VAZavo)")
                 ->type_name("FOLDER")
                 ->required()
                 ->check(not_an_option);
    // ORVO_CONFIG is read after parsing: CLI11's environment default would
    // skip an empty value and fall back to the built-in address.
    config = app.add_option("--config", f.config,
                            "The realm's config file [default: ORVO_CONFIG, else the config the built-in "
                            "login service serves]")
                 ->type_name("FILE")
                 ->check(not_an_option);
    trust = app.add_option("--trust", f.trust,
                           "The only certificate authorities the realm's requests trust (the login "
                           "service's config always; the rest unless the config trusts the public roots) "
                           "[default: the system's trust store]")
                ->type_name("FILE")
                ->check(not_an_option);
    app.require_subcommand(1);

    register_command = app.add_subcommand("register", "Make an account");
    register_command->footer(footer([](const Variable& v) { return v.register_reads; }));
    register_account =
        register_command->add_option("--account", f.account)->type_name("ACCOUNT")->required()->check(not_an_option);
    email = register_command->add_option("--email", f.email, "The email the password can be reset by")
                ->type_name("EMAIL")
                ->required()
                ->check(not_an_option);

    update_command = app.add_subcommand("update", "Patch the install up to the realm's latest version");
    update_command->footer(footer([](const Variable& v) { return v.update_reads; }));

    play_command = app.add_subcommand("play", "Sign in, update, and start the game");
    play_command->footer(footer([](const Variable& v) { return v.play_reads; }));
    play_account =
        play_command->add_option("--account", f.account)->type_name("ACCOUNT")->required()->check(not_an_option);
    avatar = play_command->add_option("--avatar", f.avatar, "The avatar name to offer on the creation screen")
                 ->type_name("AVATAR")
                 ->required()
                 ->check(not_an_option);
    runner = play_command
                 ->add_option("--runner", f.runner,
                              "What to start Orvo.exe with (Linux: umu-run, wine), one word per --runner")
                 ->type_name("RUNNER")
                 ->allow_extra_args(false)
                 ->check(not_an_option);
    // Shown in the help; the words after "--" are split off before parsing,
    // so a word that lands here was given without "--" and is refused.
    arguments = play_command->add_option("ARGUMENTS", f.stray, "More arguments for the game")->type_name("");
  }

  const CLI::App* where() const {
    const auto selected = app.get_subcommands();
    return selected.empty() ? &app : selected.back();
  }

  std::string usage_line() const {
    const CLI::App* at = where();
    return UsageFormatter().make_usage(at, std::string(program_name));
  }

  // The report of a usage error: the message, the usage line, the hint.
  CliExit usage_error(std::string_view message) const {
    return CliExit{2, {}, fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n", message, usage_line())};
  }

  // A mistyped option is named first: the checks for what is missing would
  // otherwise blame what it was meant to be.
  std::string message_for(const CLI::ParseError& error) const {
    if (const auto unknown = first_unknown_option()) return fmt::format("unknown option {}", *unknown);
    if (const auto misplaced = first_program_option_left())
      return fmt::format("{} goes before the command word", *misplaced);
    if (const CLI::Option* option = option_without_value(error)) {
      return fmt::format("a value is required for '{} {}' but none was supplied", option->get_name(),
                         option->get_type_name());
    }
    if (app.get_subcommands().empty()) {
      const std::vector<std::string> rest = app.remaining();
      if (!rest.empty() && !rest.front().starts_with("-")) {
        return fmt::format("the subcommand '{}' wasn't recognized", rest.front());
      }
      return "a subcommand is required but one was not provided";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
      if (const char* id = missing_required()) {
        return fmt::format("the following required argument was not provided: {}", id);
      }
    }
    return error.what();
  }

  // The first word left over that looks like an option and names none of
  // ours, without its value. One of ours in the wrong place ("play
  // --client d") is reported as missing where it belongs.
  std::optional<std::string> first_unknown_option() const {
    for (const std::string& word : app.remaining(true)) {
      if (word.size() < 2 || word.front() != '-') continue;
      std::string name = word.substr(0, word.find('='));
      if (!is_ours(name)) return name;
    }
    return std::nullopt;
  }

  // A program option given after the command word: CLI11 leaves it over
  // (and would report it, value first, as "not expected").
  std::optional<std::string> first_program_option_left() const {
    if (app.get_subcommands().empty()) return std::nullopt;
    const CLI::Option* program[] = {client, config, trust};
    for (const std::string& word : app.remaining(true)) {
      const std::string name = word.substr(0, word.find('='));
      for (const CLI::Option* option : program)
        if (option->check_name(name)) return option->get_name();
    }
    return std::nullopt;
  }

  bool is_ours(std::string_view name) const {
    const CLI::App* apps[] = {&app, register_command, update_command, play_command};
    for (const CLI::App* at : apps) {
      for (const CLI::Option* option : at->get_options()) {
        if (option->get_positional()) continue;
        if (option->check_name(std::string(name))) return true;
      }
    }
    return false;
  }

  // The option that a value was wanted for: it ended the words, or CLI11
  // took the next option's name as its value.
  const CLI::Option* option_without_value(const CLI::ParseError& error) const {
    const bool mismatch = dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr;
    const bool refused = dynamic_cast<const CLI::ValidationError*>(&error) != nullptr;
    if (!mismatch && !refused) return nullptr;
    const std::string_view what = error.what();
    const CLI::Option* options[] = {client, config, trust, register_account, email, play_account, avatar, runner};
    for (const CLI::Option* option : options) {
      if (mismatch && what.starts_with(option->get_name() + ":")) return option;
      if (refused && std::ranges::any_of(option->results(), looks_like_an_option)) return option;
    }
    return nullptr;
  }

  const char* missing_required() const {
    if (client->count() == 0) return "client";
    if (register_command->parsed()) {
      if (register_account->count() == 0) return "account";
      if (email->count() == 0) return "email";
    }
    if (play_command->parsed()) {
      if (play_account->count() == 0) return "account";
      if (avatar->count() == 0) return "avatar";
    }
    return nullptr;
  }
};

std::optional<std::size_t> first_invalid_argument(std::span<const std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!base::is_valid_utf8(args[i])) return i;
  }
  return std::nullopt;
}

CliCommand take_command(const Parser& parser, Fields& f, std::vector<std::string> after) {
  if (parser.register_command->parsed()) {
    return cli_command::Register{std::move(f.account), std::move(f.email)};
  }
  if (parser.play_command->parsed()) {
    return cli_command::Play{std::move(f.account), std::move(f.avatar), std::move(f.runner), std::move(after)};
  }
  return cli_command::Update{};
}

}  // namespace

std::expected<Cli, CliExit> parse_cli(std::span<const std::string> args,
                                      const std::function<std::optional<std::string>(std::string_view)>& env) {
  Fields f;
  Parser parser(f);
  if (const auto bad = first_invalid_argument(args)) {
    return std::unexpected(parser.usage_error(fmt::format("argument {} is not valid UTF-8", *bad + 1)));
  }
  const auto split = std::find(args.begin(), args.end(), std::string_view("--"));
  const bool has_split = split != args.end();
  std::vector<std::string> after(has_split ? split + 1 : args.end(), args.end());
  // CLI11 takes the words in reverse order, without the program name.
  std::vector<std::string> words(std::make_reverse_iterator(split), std::make_reverse_iterator(args.begin()));

  try {
    parser.app.parse(words);
    if (!f.stray.empty()) throw CLI::ExtrasError(f.stray);
  } catch (const CLI::Success& success) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = parser.app.exit(success, out, err);
    return std::unexpected(CliExit{status, out.str(), err.str()});
  } catch (const CLI::ParseError& error) {
    return std::unexpected(parser.usage_error(parser.message_for(error)));
  }

  if (const char* id = parser.missing_required()) {
    return std::unexpected(parser.usage_error(fmt::format("the following required argument was not provided: {}", id)));
  }
  if (has_split && !parser.play_command->parsed()) {
    return std::unexpected(parser.usage_error("only play takes arguments after \"--\""));
  }
  // The game's start URL joins "?key=value" pieces: "Hero?login=evil.example"
  // would hand the game another login host.
  if (parser.play_command->parsed() && f.avatar.find('?') != std::string::npos) {
    return std::unexpected(parser.usage_error("the avatar name cannot hold \"?\""));
  }

  Cli cli{.client = f.client,
          .config = std::nullopt,
          .trust = std::nullopt,
          .command = take_command(parser, f, std::move(after))};
  if (parser.config->count() > 0) {
    cli.config = std::filesystem::path(f.config);
  } else if (std::optional<std::string> from_env = env("ORVO_CONFIG")) {
    cli.config = std::filesystem::path(*from_env);
    cli.config_from_variable = true;
  }
  if (parser.trust->count() > 0) cli.trust = std::filesystem::path(f.trust);
  return cli;
}

}  // namespace orvo::app
