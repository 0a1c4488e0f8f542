// The command line's parser (CLI11) and the usage reports.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/cli.h"
#include "orvo/base/utf8.h"

namespace orvo::app {
namespace {

constexpr std::string_view kProgram = "OrvoLauncher";

constexpr std::string_view kFooter =
    "Environment variables:\n"
    "  ORVO_CONFIG      The realm's config file, when --config is not given\n"
    "  ORVO_PASSWORD    The account's password (else it is asked for)\n"
    "  ORVO_2FA_CODE    The code from the authenticator app (else it is asked for)\n"
    "  ORVO_LOG         Which log lines are shown [default: info]\n"
    "  ORVO_LOG_STYLE   Colours in log lines: auto, always or never\n"
    "  ORVO_LOG_FORMAT  The log line format: text or json\n"
    "  ORVO_LOG_SPANS   Log span events: close";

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
  CLI::App app{"Our launcher for a Orvo realm", std::string(kProgram)};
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
    app.footer(std::string(kFooter));
    client = app.add_option("--client", f.client,
                            "The client's app folder (the one with Binaries and VAZavo)")
                 ->type_name("FOLDER")
                 ->required();
    // ORVO_CONFIG is read after parsing: CLI11's environment default would
    // skip an empty value and fall back to the built-in address.
    config = app.add_option("--config", f.config, "The realm's config [default: the one built in]")
                 ->type_name("FILE");
    trust = app.add_option("--trust", f.trust,
                           "The certificate authority to trust for the login service, unless the "
                           "config trusts the public roots [default: the one built in]")
                ->type_name("FILE");
    app.require_subcommand(1);

    register_command = app.add_subcommand("register", "Make an account");
    register_account =
        register_command->add_option("--account", f.account)->type_name("ACCOUNT")->required();
    email = register_command->add_option("--email", f.email, "The email the password can be reset by")
                ->type_name("EMAIL")
                ->required();

    update_command =
        app.add_subcommand("update", "Patch the install up to the realm's latest version");

    play_command = app.add_subcommand("play", "Sign in, update, and start the game");
    play_account = play_command->add_option("--account", f.account)->type_name("ACCOUNT")->required();
    avatar = play_command->add_option("--avatar", f.avatar, "The avatar name to offer on the creation screen")
                 ->type_name("AVATAR")
                 ->required();
    runner = play_command
                 ->add_option("--runner", f.runner,
                              "What to start Orvo.exe with (Linux: umu-run, wine), one word per --runner")
                 ->type_name("RUNNER")
                 ->allow_extra_args(false);
    // Shown in the help; the words after "--" are split off before parsing,
    // so a word that lands here was given without "--" and is refused.
    arguments = play_command->add_option("ARGUMENTS", f.stray, "More arguments for the game")
                    ->type_name("");
  }

  const CLI::App* where() const {
    const auto selected = app.get_subcommands();
    return selected.empty() ? &app : selected.back();
  }

  std::string usage_line() const {
    const CLI::App* at = where();
    const std::string name =
        at == &app ? std::string(kProgram) : fmt::format("{} {}", kProgram, at->get_name());
    return CLI::Formatter().make_usage(at, name);
  }

  // The report of a usage error: the message, the usage line, the hint.
  CliExit usage_error(std::string_view message) const {
    return CliExit{2, {}, fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n",
                                      message, usage_line())};
  }

  std::string message_for(const CLI::ParseError& error) const {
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
    return cli_command::Play{std::move(f.account), std::move(f.avatar), std::move(f.runner),
                             std::move(after)};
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
    return std::unexpected(
        parser.usage_error(fmt::format("the following required argument was not provided: {}", id)));
  }
  if (has_split && !parser.play_command->parsed()) {
    return std::unexpected(parser.usage_error("only play takes arguments after \"--\""));
  }

  Cli cli{.client = f.client, .config = std::nullopt, .trust = std::nullopt,
          .command = take_command(parser, f, std::move(after))};
  if (parser.config->count() > 0) {
    cli.config = std::filesystem::path(f.config);
  } else if (std::optional<std::string> from_env = env("ORVO_CONFIG")) {
    cli.config = std::filesystem::path(*from_env);
  }
  if (parser.trust->count() > 0) cli.trust = std::filesystem::path(f.trust);
  return cli;
}

}  // namespace orvo::app
