/*
 * Turns a base::FileFailure into the words of a save's WARN, putting the failing path first only
 * when it differs from the target, such as its side file.
 */
#include "save_failure.h"

#include <fmt/format.h>

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/errors/io_error.h"

namespace orvo::window {

std::string save_failure_cause(const std::filesystem::path& target, const base::FileFailure& failure) {
  std::string words = launcher::write_failure_words(launcher::io_error_from_code(failure.error));
  if (failure.path == target) return words;
  return fmt::format("{}: {}", launcher::path_text(failure.path), words);
}

}  // namespace orvo::window
