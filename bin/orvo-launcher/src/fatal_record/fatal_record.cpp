/*
 * Records a fatal message twice: as an ERROR event through the log facility, then as one escaped
 * line appended to OrvoLauncher.log.
 */
#include "orvo/app/fatal_record/fatal_record.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "append_to_file.h"
#include "orvo/app/fatal_record/fatal_text.h"
#include "orvo/launcher/program_path/program_path.h"
#include "orvo/log/log.h"

namespace orvo::app {
namespace {

constexpr std::string_view log_name = "OrvoLauncher.log";

// OrvoLauncher.log beside the program, else in the temporary folder.
void append_fatal_line(std::string_view message) {
  std::string line(message);
  line += '\n';
  const auto program = launcher::launcher_path();
  // The temporary folder is tried only when the program's path is unknown or the append beside it
  // fails; if the temporary folder cannot be found, the line is dropped.
  if (program && append_to_file(program->parent_path() / log_name, line, LogFolder::Own)) return;
  std::error_code unknown;
  const std::filesystem::path temp_folder = std::filesystem::temp_directory_path(unknown);
  if (!unknown) append_to_file(temp_folder / log_name, line, LogFolder::Shared);
}

}  // namespace

void record_fatal(std::string_view message) {
  ORVO_ERROR(program_target, "{}", message);
  append_fatal_line(fatal_log_text(message));
}

}  // namespace orvo::app
