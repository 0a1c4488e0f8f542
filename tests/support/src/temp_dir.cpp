/*
 * Makes a fresh, uniquely named folder under the system temporary folder, writes files into it,
 * and on destruction removes it with everything inside. Any failure prints a message and aborts,
 * since the constructor has no way to return an error.
 */
#include "orvo/test/temp_dir.h"

#include <stdlib.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

namespace orvo::testing {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, const std::string& reason) {
  std::fprintf(stderr, "TempDir: %s %s: %s\n", what, path.c_str(), reason.c_str());
  std::abort();
}

}  // namespace

TempDir::TempDir() {
  std::error_code error;
  const auto base = std::filesystem::temp_directory_path(error);
  if (error) fail("no temporary folder", "", error.message());
  std::string pattern = (base / "orvo-test-XXXXXX").string();
  // mkdtemp replaces XXXXXX in the string in place, so pattern ends up holding the created path.
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make", pattern, std::strerror(errno));
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write_file(const std::filesystem::path& relative, std::string_view bytes) const {
  // relative must be relative, because joining an absolute path replaces path_ entirely.
  const auto target = path_ / relative;
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) fail("cannot make the folder of", target, error.message());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, so a failed final flush also aborts.
  if (!out) fail("cannot write", target, "write failed");
  return target;
}

}  // namespace orvo::testing
