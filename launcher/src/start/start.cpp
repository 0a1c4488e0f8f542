/*
 * Prepares an install folder and starts the game in it. start_game makes the folder absolute and
 * checks for Binaries/Orvo.exe. It then takes the game lock and removes an old kick file, writes
 * orvo.toml and an optional certificate, and may add a display mode to the player's options file.
 * Finally it spawns the game and hands both the child and the lock to RunningGame. The other
 * functions build the game's command line, its environment (inherited variables minus the secret
 * ones, then overrides, then the session), its start URL and the reservation name, and they edit
 * the options ini text.
 */
#include "orvo/launcher/start/start.h"

#include "log_targets.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "orvo/base/read_file.h"
#include "orvo/base/utf8.h"
#include "orvo/config/launcher_toml.h"
#include "orvo/launcher/start/kick.h"
#include "orvo/launcher/transfer/side_file.h"
#include "orvo/log/log.h"

namespace fs = std::filesystem;

namespace orvo::launcher {
namespace {

// Put in front of the rendered TOML, because the file is rewritten at every start.
constexpr std::string_view orvo_toml_header =
    "# The realm this install plays on: written by the launcher before each start.\n";

// An entry without '=' is all name.
std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

bool is_secret(std::string_view name) {
  for (std::string_view secret : secret_variables)
    if (name == secret) return true;
  return false;
}

// Sets name=value: the first entry of that name is replaced, later ones go.
void set_variable(std::vector<std::string>& entries, std::string_view name, std::string_view value) {
  // For example, {"A=1","B=2","A=3"} with A set to 9 becomes {"A=9","B=2"}: the first match keeps
  // its place and later duplicates are erased. A new name is appended.
  std::string entry = fmt::format("{}={}", name, value);
  auto named = [name](const std::string& e) { return variable_name(e) == name; };
  auto first = std::ranges::find_if(entries, named);
  if (first == entries.end()) {
    entries.push_back(std::move(entry));
    return;
  }
  *first = std::move(entry);
  entries.erase(std::remove_if(std::next(first), entries.end(), named), entries.end());
}

// A file of the game's that cannot be written is File naming it (its text
// "{path}: {error's text}"), so that the window's sentence says what to do
// rather than show the system's words.
Result<void> write_game_file(const fs::path& path, std::string_view bytes) { return write_atomically(path, bytes); }

// A folder that already exists is not an error.
Result<void> make_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(LauncherError::File{folder, io_error_from_code(error)});
  return {};
}

// The certificate goes to Binaries/trusted/trusted.crt, and the folder is created first.
Result<void> write_certificate(const fs::path& bin, const std::string& certificate) {
  const fs::path folder = bin / "trusted";
  if (auto made = make_folder(folder); !made) return made;
  return write_game_file(folder / "trusted.crt", certificate);
}

// Failures are only logged, so the game still starts. A result of false means the option was
// already present, and nothing is logged.
void video_step(const fs::path& install_folder, std::optional<DisplayMode> requested) {
  const auto mode = usable_display_mode(requested);
  if (!mode) return;
  auto written = write_video_settings(install_folder, *mode);
  if (!written) {
    ORVO_WARN(start_target, "video settings not written: {}", describe_launcher_error(written.error()));
  } else if (*written) {
    ORVO_INFO(start_target, "video settings: {}x{} at {} Hz, the screen's own", mode->width, mode->height,
              mode->refresh);
  }
}

// Without a runner, the command is the exe itself. With runner {"wine","-x"}, the program is
// "wine" and the arguments are "-x", "Orvo.exe", the URL, then the request's arguments; the
// relative "Orvo.exe" resolves because the working folder is Binaries. The runner and arguments
// are moved out of `request`.
ProcessCommand game_command(const fs::path& exe, const fs::path& bin, const config::ValidConfig& config,
                            StartRequest& request, std::span<const std::string> inherited) {
  ProcessCommand command;
  if (request.runner.empty()) {
    command.program = exe;
    command.argv0 = exe.string();
  } else {
    command.program = request.runner.front();
    command.argv0 = request.runner.front();
    command.arguments.assign(std::make_move_iterator(request.runner.begin() + 1),
                             std::make_move_iterator(request.runner.end()));
    command.arguments.emplace_back("Orvo.exe");
  }
  command.arguments.push_back(start_url(config, request.reservation_name));
  command.arguments.insert(command.arguments.end(), std::make_move_iterator(request.arguments.begin()),
                           std::make_move_iterator(request.arguments.end()));
  command.working_folder = bin;
  command.environment = game_environment(inherited, request.environment, request.session);
  return command;
}

// The length without trailing CR and LF; none when the text is empty or holds only line breaks.
std::optional<std::size_t> entry_end(std::string_view text) {
  const auto end = text.find_last_not_of("\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  return end + 1;
}

// personal_option(90, 60) gives "PersonalOptions=(optionID=90,Value=60.000000)".
std::string personal_option(std::uint32_t id, std::uint32_t value) {
  return fmt::format("PersonalOptions=(optionID={},Value={}.000000)", id, value);
}

}  // namespace

Result<RunningGame> start_game(const fs::path& install_folder, const config::ValidConfig& config, StartRequest request,
                               std::optional<DisplayMode> mode) {
  const auto inherited = inherited_environment();
  return start_game(install_folder, config, std::move(request), mode, inherited);
}

Result<RunningGame> start_game(const fs::path& install_folder, const config::ValidConfig& config, StartRequest request,
                               std::optional<DisplayMode> mode, std::span<const std::string> inherited) {
  // Absolute from the start: the child changes into Binaries before its
  // exec, so a relative program path would be looked up from there.
  std::error_code error;
  const fs::path folder = fs::absolute(install_folder, error);
  if (error) return std::unexpected(LauncherError::Io{io_error_from_code(error)});
  const fs::path bin = folder / "Binaries";
  const fs::path exe = bin / "Orvo.exe";
  // An error from the check also counts as "not a client", and the folder is named as the player
  // gave it.
  if (!fs::is_regular_file(exe, error)) return std::unexpected(LauncherError::NotAClient{install_folder});
  // Taken before any file of the game's is written, and moved into RunningGame with the child.
  auto lock = GameLock::take(folder);
  if (!lock) {
    // The refusal names the folder as the player gave it.
    if (std::holds_alternative<LauncherError::Playing>(lock.error()))
      return std::unexpected(LauncherError::Playing{install_folder});
    return std::unexpected(std::move(lock.error()));
  }
  // A kick file left from an earlier run must not speak for this one.
  remove_kick_file(folder);

  const std::string toml = std::string(orvo_toml_header) + config::render_launcher_toml(config);
  if (auto written = write_game_file(bin / "orvo.toml", toml); !written) return std::unexpected(written.error());
  if (request.certificate) {
    if (auto written = write_certificate(bin, *request.certificate); !written) return std::unexpected(written.error());
  }
  // Runs after the config files and before the spawn, so the game reads the updated options.
  video_step(folder, mode);

  auto child = spawn_process(game_command(exe, bin, config, request, inherited));
  if (!child) return std::unexpected(LauncherError::Io{std::move(child.error())});
  return RunningGame(std::move(*child), std::move(*lock));
}

// A missing Binaries folder (ENOENT, ENOTDIR) passes, to be reported elsewhere. AT_EACCESS checks
// against the effective user and group ids.
Result<void> check_start_writable(const fs::path& install_folder) {
  const fs::path bin = install_folder / "Binaries";
  if (::faccessat(AT_FDCWD, bin.c_str(), W_OK, AT_EACCESS) == 0) return {};
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) return {};
  return std::unexpected(LauncherError::File{bin, io_error_from_errno(err)});
}

std::string start_url(const config::ValidConfig& config, std::string_view reservation) {
  return fmt::format("DOD_Odevozuv?game=vazavo.vxacgame?login={}?rsvname={}?realmurl={}", config.url().host,
                     reservation, config.file().login.realm_list);
}

// Order matters: inherited variables whose names are in secret_variables are dropped, then each
// pair overrides in turn, and ORVO_SESSION is set last, so it wins over a pair of the same name.
std::vector<std::string> game_environment(std::span<const std::string> inherited,
                                          std::span<const std::pair<std::string, std::string>> pairs,
                                          const std::optional<std::string>& session) {
  std::vector<std::string> entries;
  entries.reserve(inherited.size() + pairs.size() + 1);
  for (const auto& entry : inherited)
    if (!is_secret(variable_name(entry))) entries.push_back(entry);
  for (const auto& [name, value] : pairs) set_variable(entries, name, value);
  if (session) set_variable(entries, "ORVO_SESSION", *session);
  return entries;
}

std::optional<DisplayMode> usable_display_mode(std::optional<DisplayMode> mode) {
  // Accepted only with a width of at least 800 and a height from 1 to 4095.
  if (!mode || mode->width < 800 || mode->height < 1 || mode->height > 4095) return std::nullopt;
  // A refresh below 2 becomes 0, and write_video_settings then writes no refresh option.
  if (mode->refresh < 2) mode->refresh = 0;
  return mode;
}

// Name "Big Realm" with number 7 gives "!7!Big_Realm"; without a number it gives "!Big_Realm".
// With no name the fallback is used, and its spaces are replaced too.
std::string reservation_name(std::optional<std::string_view> name, std::optional<std::int32_t> number,
                             std::string_view fallback) {
  std::string out;
  if (!name) {
    out = fallback;
  } else if (number) {
    out = fmt::format("!{}!{}", *number, *name);
  } else {
    out = fmt::format("!{}", *name);
  }
  for (char& c : out)
    if (c == ' ') c = '_';
  return out;
}

// Returns false, and writes nothing, when option 89 is already in the file, so the player's
// setting stays; true when the file was written. A missing file is treated as empty.
Result<bool> write_video_settings(const fs::path& install_folder, DisplayMode mode) {
  const fs::path folder = install_folder / "VAZavo" / "Config";
  const fs::path path = folder / "VXPersonalOptions.ini";
  std::string text;
  if (auto read = base::read_file(path)) {
    text = std::move(*read);
  } else if (read.error() != std::errc::no_such_file_or_directory) {
    return std::unexpected(LauncherError::Io{io_error_with_path(path, io_error_from_code(read.error()))});
  }
  // Rewriting a file in another encoding (UTF-16, a legacy code page) with
  // replacement characters would ruin the player's options.
  if (!base::is_valid_utf8(text)) {
    return std::unexpected(LauncherError::Io{io_error_with_text(std::make_error_code(std::errc::illegal_byte_sequence),
                                                                path_text(path) + ": not UTF-8 text")});
  }
  // The check runs on the whole text, so a match in any line counts.
  if (has_personal_option(text, 89)) return false;

  const auto end = entry_end(text);
  // Trailing line breaks are cut so that the new lines follow the last entry directly; an empty
  // file starts with the section header.
  std::string updated = end ? text.substr(0, *end) : std::string("[VAZavo.VXPersonalOptions]");
  updated += "\r\n";
  // Height and width are packed into one value: 1920x1080 gives 1080*4096+1920 = 4425600.
  updated += personal_option(89, mode.height * 4096U + mode.width);
  // The refresh option is added only when there is a rate and the file has none of its own.
  if (mode.refresh != 0 && !has_personal_option(text, 90)) {
    updated += "\r\n";
    updated += personal_option(90, mode.refresh);
  }
  updated += "\r\n\r\n";

  if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
  if (auto written = write_game_file(path, updated); !written) return std::unexpected(written.error());
  return true;
}

bool has_personal_option(std::string_view text, std::uint32_t id) {
  // The leading "(" and the trailing "," stop 89 from matching 189 or 890. Spaces are removed from
  // each line first, so "( optionID = 89 ," matches too.
  const std::string wanted = fmt::format("(optionID={},", id);
  while (true) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string compact;
    compact.reserve(line.size());
    for (char c : line)
      if (c != ' ') compact.push_back(c);
    if (compact.find(wanted) != std::string::npos) return true;
    if (newline == std::string_view::npos) return false;
    text.remove_prefix(newline + 1);
  }
}

// Prefixes the error text with the path, as "{path}: {text}".
IoError io_error_with_path(const fs::path& path, IoError error) {
  error.text = fmt::format("{}: {}", path_text(path), error.text);
  return error;
}

}  // namespace orvo::launcher
