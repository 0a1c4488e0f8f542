/*
 * Writes the realm's files. write_file_atomic makes the parent folders, hands the write to
 * base::write_file_atomically, and turns any failure into one line built by io_failure.
 */
#include "files.h"

#include "orvo/base/side_file.h"

#include <cerrno>
#include <system_error>

namespace orvo::dev_realm {

std::filesystem::path side_path(const std::filesystem::path& path) {
  auto side = path;
  // += appends to the last name with no separator: "patch/delta" becomes "patch/delta.part".
  side += ".part";
  return side;
}

std::string io_failure(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::error_code(error, std::system_category()).message();
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   bool executable) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(io_failure("cannot make the folder of", path, ec.value()));
  auto written = base::write_file_atomically(path, bytes, executable ? 0755 : 0644);
  if (!written) {
    const auto& failure = written.error();
    // A failure reported for a path other than the target belongs to the side file and reads
    // "cannot write"; one for the target itself reads "cannot replace".
    const bool side_failed = failure.path != path;
    return std::unexpected(
        io_failure(side_failed ? "cannot write" : "cannot replace", failure.path, failure.error.value()));
  }
  return {};
}

}  // namespace orvo::dev_realm
