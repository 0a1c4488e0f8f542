#pragma once
// The one way an unrecoverable failure ends the window mode: an ERROR
// event, a line in OrvoLauncher.log, the error box, exit status 1.

#include <filesystem>
#include <string_view>

namespace orvo::app {

// Logs `message` (ERROR, target "OrvoLauncher"), appends it and a line feed
// to OrvoLauncher.log beside the program, else in the temporary folder,
// shows the error box and ends the process with status 1 at once (no
// unwinding, no thread waited for). Only the first call shows the box; a
// later one, from another thread or from a fault while the box is up, logs
// and appends its line, then exits at once on the main thread, or waits on
// any other thread for the first one's exit. Safe from any thread.
[[noreturn]] void fatal(std::string_view message);

// The log lines of fatal alone: OrvoLauncher.log beside `launcher`, else in
// `temp_folder` (opened as a shared folder). Either may be empty: unknown.
void append_fatal_line(std::string_view message, const std::filesystem::path& launcher,
                       const std::filesystem::path& temp_folder);

// True on the process's main thread (the UI thread in window mode).
bool on_main_thread();

}  // namespace orvo::app
