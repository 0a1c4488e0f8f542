#pragma once
// Things planted where the code under test puts a file of its own: a
// symbolic link to a file outside the folder, a FIFO, an empty folder. The
// tests then check that the outside file is untouched and not executable.

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string_view>

namespace orvo::testing {

enum class Planted { Link, Fifo, Folder };

inline constexpr std::array<Planted, 3> all_planted{Planted::Link, Planted::Fifo, Planted::Folder};

inline std::string_view planted_name(Planted kind) {
  switch (kind) {
    case Planted::Link: return "link";
    case Planted::Fifo: return "fifo";
    case Planted::Folder: return "folder";
  }
  return "?";
}

// Puts `kind` at `at` (parent folders made); a link points at `outside`.
// False when the thing could not be made.
inline bool plant(Planted kind, const std::filesystem::path& at, const std::filesystem::path& outside) {
  std::error_code error;
  std::filesystem::create_directories(at.parent_path(), error);
  switch (kind) {
    case Planted::Link: std::filesystem::create_symlink(outside, at, error); return !error;
    case Planted::Fifo: return ::mkfifo(at.c_str(), 0644) == 0;
    case Planted::Folder: return std::filesystem::create_directory(at, error) && !error;
  }
  return false;
}

// Any execute bit on the file (following links).
inline bool is_executable(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0111) != 0;
}

// A regular file itself, not a link to one.
inline bool is_plain_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular;
}

}  // namespace orvo::testing
