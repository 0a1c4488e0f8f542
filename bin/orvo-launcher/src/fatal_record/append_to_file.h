#pragma once
// Appends to a log file that only grows: OrvoLauncher.log.

#include <filesystem>
#include <string_view>

namespace orvo::app {

// Where the file is. The shared temporary folder is anyone's to write in, so
// a file there is opened only when it is no symlink, a regular file and ours
// (mode 0600 when made); the program's own folder needs none of that (0644).
enum class LogFolder { Own, Shared };

// Opens `path` for appending (made when missing), writes all of `bytes`
// (interrupted and partial writes go on) and closes it. False on any error,
// which is dropped. Never blocks on a FIFO in the file's place.
bool append_to_file(const std::filesystem::path& path, std::string_view bytes, LogFolder folder = LogFolder::Own);

}  // namespace orvo::app
