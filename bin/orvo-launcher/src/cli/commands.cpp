// The command line's run: preparation, then register, update or play.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "orvo/app/cli/cli.h"
#include "orvo/app/logging/logging.h"
#include "orvo/app/mode/start_variable.h"
#include "orvo/base/read_file.h"
#include "orvo/config/valid_config.h"
#include "orvo/launcher/account/account.h"
#include "orvo/launcher/account/operations.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/launcher/self_update/self_update.h"
#include "orvo/launcher/start/process.h"
#include "orvo/launcher/start/start.h"
#include "orvo/log/log.h"
#include "progress.h"

namespace orvo::app {
namespace {

using launcher::LoginClient;

// Prepares a command-line run, then carries out register, update or play, turning every failure
// into a CliFailure that run_command_line logs before it exits with status 1. prepare removes
// leftovers, reads the optional trust file, gets the realm configuration from a file or from the
// login service, and makes the LoginClient that every command shares through Prepared. Register
// returns before the launcher's self-update; play and update run the self-update first, and it may
// replace the process through context.exec. Play then signs in, updates the game, starts it and
// waits for it to end. process_cli_context wires a CliContext to the real environment, standard
// streams and execv.
template <class T>
using Outcome = std::expected<T, CliFailure>;

// What every command works with after the preparation.
struct Prepared {
  config::ValidConfig config;
  // The PEM text read from the --trust path, or empty when none was given; it reaches the login
  // client, the realm fetch and the game's certificate.
  std::optional<std::string> trust;
  std::optional<LoginClient> client;  // reset before an exec so its connections close
};

Outcome<std::optional<std::string>> read_trust(const Cli& cli) {
  // No trust option is a success holding an empty optional, not a failure.
  if (!cli.trust) return std::optional<std::string>();
  auto bytes = base::read_file(*cli.trust);
  if (!bytes) {
    // Named as --config and ORVO_TRUST name theirs: "No such file or
    // directory" alone does not say which file.
    launcher::IoError error = launcher::io_error_from_code(bytes.error());
    error.text = launcher::path_text(*cli.trust) + ": " + error.text;
    return std::unexpected(std::move(error));
  }
  return std::optional<std::string>(std::move(*bytes));
}

Outcome<config::ValidConfig> realm_config(const Cli& cli, const CliContext& context,
                                          const std::optional<std::string>& trust) {
  if (cli.config) {
    // An ORVO_CONFIG set to the empty string is refused outright instead of being handed to
    // load_config_file as a path.
    if (cli.config_from_variable && cli.config->empty()) {
      return std::unexpected(launcher::io_error_with_text(std::make_error_code(std::errc::invalid_argument),
                                                          set_but_empty("ORVO_CONFIG")));
    }
    auto loaded = config::load_config_file(*cli.config);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::move(*loaded);
  }
  // Without a configuration file the realm configuration is fetched from the service address,
  // checked against the trust PEM when there is one.
  const std::optional<std::string_view> pem = trust ? std::optional<std::string_view>(*trust) : std::nullopt;
  auto fetched = launcher::fetch_realm_config(context.service_address, pem);
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  return std::move(*fetched);
}

Outcome<Prepared> prepare(const Cli& cli, const CliContext& context) {
  // A launcher file given in the context chooses the leftover cleanup at that file; otherwise the
  // default one runs.
  if (context.launcher_file) {
    launcher::remove_leftovers_at(*context.launcher_file);
  } else {
    launcher::remove_leftovers();
  }
  auto trust = read_trust(cli);
  if (!trust) return std::unexpected(std::move(trust.error()));
  // *trust is the inner optional, so an absent trust file still reaches realm_config as a valid
  // empty value.
  auto config = realm_config(cli, context, *trust);
  if (!config) return std::unexpected(std::move(config.error()));
  const std::optional<std::string_view> pem = *trust ? std::optional<std::string_view>(**trust) : std::nullopt;
  auto client = LoginClient::create(*config, pem);
  if (!client) return std::unexpected(std::move(client.error()));
  return Prepared{std::move(*config), std::move(*trust), std::move(*client)};
}

// Passes read_secret's value or failure on in this file's Outcome form.
Outcome<std::string> secret(const SecretSource& source, const CliContext& context) {
  auto value = read_secret(source, context);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::move(*value);
}

// Converts a launcher::Result to an Outcome; for void the success carries no value.
template <class T>
Outcome<T> from_launcher(launcher::Result<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

Outcome<void> run_register(const cli_command::Register& command, const Prepared& prepared, const CliContext& context) {
  auto password = secret(password_source, context);
  if (!password) return std::unexpected(std::move(password.error()));
  // A true result means the account waits for its email to be confirmed before it can sign in.
  auto confirm = launcher::register_account(*prepared.client, command.account, *password, command.email);
  if (!confirm) return std::unexpected(std::move(confirm.error()));
  ORVO_INFO(cli_target, "account '{}' made", command.account);
  if (*confirm) {
    ORVO_INFO(cli_target, "it signs in once its email is confirmed: the link is on its way to {}", command.email);
  }
  return {};
}

// The launcher's own update. When a new build was put in place this process
// becomes it (the exec does not return) so the caller gets the real
// command's status; a failed exec is the command's failure.
Outcome<void> update_launcher(Prepared& prepared, const CliContext& context) {
  // The self-update's progress goes into this local, which nothing reads afterwards.
  launcher::ProgressState unseen;
  const std::string patch_base = prepared.client->patch_base();
  auto outcome = context.launcher_file
                     ? launcher::self_update_at(*context.launcher_file, *prepared.client, patch_base, unseen)
                     : launcher::self_update(*prepared.client, patch_base, unseen);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // Any outcome other than Updated means no new build was put in place, so the command goes on in
  // this process.
  const auto* updated = std::get_if<launcher::SelfUpdateOutcome::Updated>(&*outcome);
  if (updated == nullptr) return {};
  prepared.client.reset();
  ORVO_INFO(cli_target, "the launcher was updated: starting the new one");
  // context.exec returns only when the exec failed, so whatever it returns is always this
  // command's failure.
  return std::unexpected(context.exec(updated->path));
}

Outcome<launcher::Session> sign_in(const cli_command::Play& command, const Prepared& prepared,
                                   const CliContext& context) {
  auto password = secret(password_source, context);
  if (!password) return std::unexpected(std::move(password.error()));
  // The result is either a Session or a Challenge; only a Challenge needs the second secret, the
  // two-factor code.
  auto outcome = launcher::create_session(*prepared.client, command.account, *password, std::nullopt);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (auto* session = std::get_if<launcher::Session>(&*outcome)) return std::move(*session);
  const auto& challenge = std::get<launcher::Challenge>(*outcome);
  auto code = secret(two_factor_code_source, context);
  if (!code) return std::unexpected(std::move(code.error()));
  return from_launcher(launcher::send_two_factor_code(*prepared.client, challenge.challenge, *code, std::nullopt));
}

Outcome<void> run_play(const Cli& cli, const cli_command::Play& command, const Prepared& prepared,
                       const CliContext& context) {
  auto session = sign_in(command, prepared, context);
  if (!session) return std::unexpected(std::move(session.error()));
  // The game is updated after the sign-in and before the start; a failed update ends the command
  // without starting the game.
  if (auto updated = from_launcher(run_update(cli.client, *prepared.client, context.progress_period)); !updated) {
    return updated;
  }
  // The session token is moved out of the session, which is not used again afterwards.
  launcher::StartRequest request{
      .reservation_name = command.avatar,
      .runner = command.runner,
      .environment = {},
      .arguments = command.arguments,
      .session = std::move(session->token),
      .certificate = prepared.trust,
  };
  // Linux has no display mode to give, so the video settings are left alone.
  auto game = launcher::start_game(cli.client, prepared.config, std::move(request), std::nullopt);
  if (!game) return std::unexpected(std::move(game.error()));
  ORVO_INFO(cli_target, "the game is running (process {})", game->id());
  // The game's own exit status is not the launcher's concern.
  if (auto ended = game->wait(); !ended) return std::unexpected(std::move(ended.error()));
  return {};
}

Outcome<void> run_parsed(const Cli& cli, CliContext& context) {
  auto prepared = prepare(cli, context);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (const auto* command = std::get_if<cli_command::Register>(&cli.command)) {
    return run_register(*command, *prepared, context);
  }
  // Reached only by play and update commands, since register returned above.
  if (auto updated = update_launcher(*prepared, context); !updated) return updated;
  if (const auto* command = std::get_if<cli_command::Play>(&cli.command)) {
    return run_play(cli, *command, *prepared, context);
  }
  // Neither register nor play: the command is the game update alone.
  return from_launcher(run_update(cli.client, *prepared->client, context.progress_period));
}

}  // namespace

std::string cli_failure_text(const CliFailure& failure) {
  // One overload per CliFailure alternative; config and launcher errors get their describe_* text,
  // I/O errors their stored text.
  struct Text {
    std::string operator()(const launcher::IoError& e) const { return e.text; }
    std::string operator()(const config::ConfigError& e) const { return config::describe_config_error(e); }
    std::string operator()(const launcher::LauncherError& e) const { return launcher::describe_launcher_error(e); }
  };
  return std::visit(Text{}, failure);
}

int run_command_line(std::span<const std::string> argv, CliContext& context) {
  // argv[0], the program's name, is dropped before parsing; an empty argv is parsed as it is.
  const std::span<const std::string> args = argv.empty() ? argv : argv.subspan(1);
  auto cli = parse_cli(args, context.env);
  if (!cli) {
    // A parse result that ends the run may still carry text for stdout, stderr or both, and it
    // gives the exit status itself.
    if (!cli.error().out.empty()) context.write_out(cli.error().out);
    if (!cli.error().err.empty()) context.write_err(cli.error().err);
    return cli.error().status;
  }
  if (auto done = run_parsed(*cli, context); !done) {
    ORVO_ERROR(cli_target, "{}", cli_failure_text(done.error()));
    return 1;
  }
  return 0;
}

CliContext process_cli_context() {
  CliContext context;
  // The value is copied into a string; an unset variable gives nullopt, while a variable set to
  // the empty string gives an empty string.
  context.env = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  context.stdin_fd = 0;
  // Decides whether the secrets are read from a console; isatty returns 1 only for a terminal.
  context.stdin_is_console = ::isatty(0) == 1;
  context.write_out = [](std::string_view text) { write_line(1, text); };
  context.write_err = [](std::string_view text) { write_line(2, text); };
  context.service_address = launcher::default_login_service_address();
  context.exec = [](const std::filesystem::path& launcher) {
    // The environment goes along unchanged: the new launcher needs
    // ORVO_PASSWORD as much as this one did.
    std::vector<std::string> words{launcher.string()};
    // The new launcher gets its own path as argv[0], followed by this process's original
    // arguments.
    for (std::string& word : launcher::original_arguments()) words.push_back(std::move(word));
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // argv points into the buffers of `words`, so `words` must outlive the execv call; the null
    // entry terminates the array as execv requires.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(launcher.c_str(), argv.data());
    // errno is read right after execv, whose return itself means it failed.
    return launcher::io_error_from_errno(errno);
  };
  return context;
}

}  // namespace orvo::app
