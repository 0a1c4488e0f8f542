/*
 * Finds the launcher's own file by reading the /proc/self/exe link and cutting moved-aside ".old"
 * suffixes from its name. The result is cached under a mutex for the life of the process. Also
 * compares paths component by component.
 */
#include "orvo/launcher/program_path/program_path.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/base/utf8.h"
#include "orvo/launcher/errors/io_error.h"

namespace fs = std::filesystem;

namespace orvo::launcher {
namespace {

Result<fs::path> read_own_exe() {
  std::vector<char> buffer(256);
  for (;;) {
    // readlink neither terminates the text nor reports a cut, so an answer that fills the buffer
    // may be partial. The buffer doubles (256, 512, ...) until the answer is shorter than it.
    const ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (got < 0) return std::unexpected(LauncherError::Io{io_error_from_errno(errno)});
    if (static_cast<std::size_t>(got) < buffer.size())
      return fs::path(std::string(buffer.data(), static_cast<std::size_t>(got)));
    buffer.resize(buffer.size() * 2);
  }
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

Result<fs::path> launcher_path() {
  static std::mutex mutex;
  static std::optional<fs::path> known;
  const std::lock_guard lock(mutex);
  if (known) return *known;
  auto exe = read_own_exe();
  if (!exe) return std::unexpected(exe.error());
  known = strip_old_suffixes(*exe);
  return *known;
}

fs::path strip_old_suffixes(const fs::path& path) {
  std::string name = path.filename().native();
  if (!base::is_valid_utf8(name)) return path;
  for (;;) {
    std::size_t cut = name.size();
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && all_digits(std::string_view(name).substr(dot + 1))) cut = dot;
    // For "L.old.3" the last dot's tail "3" is all digits, so cut is at that dot; ".old" ends the
    // rest, and L is kept. For "L.7" no ".old" precedes the cut, so the loop stops. cut <= 4
    // leaves ".old" alone as it is.
    if (cut <= 4 || std::string_view(name).substr(cut - 4, 4) != ".old") break;
    name.resize(cut - 4);
  }
  fs::path out = path;
  out.replace_filename(name);
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) {
  auto skip = [](fs::path::iterator it, fs::path::iterator end) {
    while (it != end && (it->empty() || it->native() == ".")) ++it;
    return it;
  };
  auto ia = skip(a.begin(), a.end());
  auto ib = skip(b.begin(), b.end());
  while (ia != a.end() && ib != b.end()) {
    if (ia->native() != ib->native()) return false;
    ia = skip(++ia, a.end());
    ib = skip(++ib, b.end());
  }
  return ia == a.end() && ib == b.end();
}

}  // namespace orvo::launcher
