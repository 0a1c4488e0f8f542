#pragma once
// The record every fatal end leaves: an ERROR event and a line in
// OrvoLauncher.log. Qt-free: the program writes it also when the window
// module cannot be loaded (there is no error box then).

#include <string_view>

namespace orvo::app {

// The program's own log target: the fatal path's ERROR, and the window's
// end by a signal.
inline constexpr std::string_view program_target = "OrvoLauncher";

// Logs `message` (ERROR, target program_target) and appends it, escaped as
// fatal_log_text escapes it, and a line feed to OrvoLauncher.log beside the
// program, else in the temporary folder.
void record_fatal(std::string_view message);

}  // namespace orvo::app
