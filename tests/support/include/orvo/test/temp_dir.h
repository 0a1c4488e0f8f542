#pragma once
// A fresh folder for one test, removed with everything in it at the end.

#include <filesystem>
#include <string_view>

namespace orvo::testing {

// A unique folder below std::filesystem::temp_directory_path(), created by
// the constructor and removed (recursively) by the destructor. A folder that
// cannot be made ends the process with a message: no test can go on without.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

  // path() / relative.
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

  // Writes `bytes` to path() / relative (parent folders made as needed) and
  // gives that path. A failure ends the process with a message.
  std::filesystem::path write_file(const std::filesystem::path& relative, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace orvo::testing
