#pragma once
// The choice between the window and the command line, made once from the
// arguments after the program name.

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "orvo/launcher/start/kick.h"

namespace orvo::app {

// Open the window; `kick` is why the game ended when the launcher was
// started as "kick <reason>".
struct WindowStart {
  std::optional<launcher::KickReason> kick;
  friend bool operator==(const WindowStart&, const WindowStart&) = default;
};

// Hand every argument to the command line.
struct CommandLine {
  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

using Mode = std::variant<WindowStart, CommandLine>;

// Pure. No arguments: the window. At least two with the first "kick" (only
// A-Z folded): the window with the second's reason (bytes that are not UTF-8
// repaired first); further words are ignored. Anything else, a lone "kick"
// included: the command line.
Mode choose_mode(std::span<const std::string> args);

}  // namespace orvo::app
