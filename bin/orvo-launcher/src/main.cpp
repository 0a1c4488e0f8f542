// The program's entry: logging first, then the window or the command line.
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "orvo/app/cli/cli.h"
#include "orvo/app/logging/logging.h"
#include "orvo/app/mode/mode.h"
#include "window_module.h"

int main(int argc, char** argv) {
  orvo::app::init_logging("info");
  // The arguments are copied into strings. The span skips the program name and is empty when argc
  // is zero.
  const std::vector<std::string> all(argv, argv + argc);
  const std::span<const std::string> args =
      all.empty() ? std::span<const std::string>() : std::span<const std::string>(all).subspan(1);
  const orvo::app::Mode mode = orvo::app::choose_mode(args);
  if (const auto* window = std::get_if<orvo::app::WindowStart>(&mode)) {
    orvo::app::run_window_module(argc, argv, *window);
  }
  // The command line receives all, with the program name included, not the shortened args.
  orvo::app::CliContext context = orvo::app::process_cli_context();
  return orvo::app::run_command_line(all, context);
}
