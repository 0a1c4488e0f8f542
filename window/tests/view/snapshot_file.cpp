/*
 * Compares a drawn text against a file kept under the source folder and, when they differ, builds
 * a readable line diff. matches_snapshot reads the file and passes on an exact byte match.
 * Otherwise it writes the file when ORVO_UPDATE_SNAPSHOTS is exactly 1, or fails with the whole
 * drawn text when there is no file, or with line_diff's output. line_diff splits both texts with
 * snapshot_lines and aligns them through a longest-common-subsequence table in diff_lines. It then
 * drops shared lines farther than diff_context from any change.
 */
#include "snapshot_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

namespace orvo::window::testing {
namespace {

namespace fs = std::filesystem;

// Shared lines kept on each side of a change in a diff.
constexpr std::size_t diff_context = 2;

// The text's lines; a last line without its line end says so, so that a
// missing final newline shows in the diff.
std::vector<std::string> snapshot_lines(std::string_view text) {
  // Each line loses its '\n'. Empty text gives no lines, and "a\nb" gives "a" and "b [no line
  // end]", so "a" and "a\n" show as different lines in the diff.
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.emplace_back(std::string(text) + " [no line end]");
      break;
    }
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// One row of the edit script. text points into the caller's line vectors, so those vectors must
// outlive the script.
struct DiffLine {
  char mark;  // ' ', '-' or '+'
  const std::string* text;
};

// The edit script of the longest common subsequence: the texts are a few
// dozen lines, so the whole table is cheap.
std::vector<DiffLine> diff_lines(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // common[i][j] is the length of the longest common subsequence of a from row i and b from row j.
  // The extra row and column of zeros stand for the empty tails.
  std::vector<std::vector<std::size_t>> common(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  // Filled from the ends backwards, because each cell needs the cell below it, the cell to its
  // right and the one diagonally past it.
  for (std::size_t i = a.size(); i-- > 0;)
    for (std::size_t j = b.size(); j-- > 0;)
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  std::vector<DiffLine> out;
  std::size_t i = 0, j = 0;
  // Walks the table from the start. A shared line is taken at once. Otherwise a's line is dropped
  // when that keeps at least as long a common run, so for a replaced line the '-' comes before the
  // '+', as in "- b" then "+ B".
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      out.push_back({' ', &a[i++]});
      ++j;
    } else if (j == b.size() || (i < a.size() && common[i + 1][j] >= common[i][j + 1])) {
      out.push_back({'-', &a[i++]});
    } else {
      out.push_back({'+', &b[j++]});
    }
  }
  return out;
}

bool near_a_change(const std::vector<DiffLine>& lines, std::size_t at) {
  // The window is at most diff_context rows on each side: with 2, row 4 looks at rows 2 to 6, and
  // row 0 at rows 0 to 2.
  const std::size_t from = at > diff_context ? at - diff_context : 0;
  const std::size_t to = std::min(lines.size(), at + diff_context + 1);
  for (std::size_t k = from; k < to; ++k)
    if (lines[k].mark != ' ') return true;
  return false;
}

bool updating() {
  // Only the exact value "1" turns updating on; "true" or "yes" leave it off.
  const char* value = std::getenv("ORVO_UPDATE_SNAPSHOTS");
  return value != nullptr && std::string_view(value) == "1";
}

std::optional<std::string> read_snapshot(const fs::path& path) {
  // Binary mode keeps the bytes as stored, so line ends compare exactly. A file that cannot be
  // opened gives nullopt, which stays distinct from an empty file.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

::testing::AssertionResult write_snapshot(const fs::path& path, std::string_view file, std::string_view drawn) {
  std::error_code error;
  // Directory errors go into error rather than being thrown. If the folder is still missing,
  // opening the file fails and the stream check below reports it.
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(drawn.data(), static_cast<std::streamsize>(drawn.size()));
  out.close();
  if (!out) return ::testing::AssertionFailure() << "ORVO_UPDATE_SNAPSHOTS=1: " << file << " could not be written";
  std::cout << "ORVO_UPDATE_SNAPSHOTS=1: wrote " << file << "\n";
  return ::testing::AssertionSuccess();
}

constexpr std::string_view update_hint =
    "With ORVO_UPDATE_SNAPSHOTS=1 the test writes what is drawn into the file; review the change with git diff.";

}  // namespace

std::string line_diff(std::string_view expected, std::string_view actual) {
  const std::vector<std::string> a = snapshot_lines(expected), b = snapshot_lines(actual);
  const std::vector<DiffLine> lines = diff_lines(a, b);
  std::string out;
  bool skipping = false;
  // A run of lines far from any change prints one "  ..." however long it is. skipping is reset at
  // the next printed line, so a later run gets its own marker.
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (!near_a_change(lines, at)) {
      if (!skipping) out += "  ...\n";
      skipping = true;
      continue;
    }
    skipping = false;
    out += std::string(1, lines[at].mark) + " " + *lines[at].text + "\n";
  }
  return out;
}

::testing::AssertionResult matches_snapshot(std::string_view file, std::string_view drawn) {
  const fs::path path = fs::path(ORVO_SOURCE_DIR) / file;
  const std::optional<std::string> kept = read_snapshot(path);
  // An absent file never equals drawn, even when drawn is empty. The match is checked before
  // updating, so a file that already matches is not rewritten.
  if (kept == drawn) return ::testing::AssertionSuccess();
  // This comes before the missing-file check, so updating also creates a file that does not exist
  // yet.
  if (updating()) return write_snapshot(path, file, drawn);
  if (!kept) {
    return ::testing::AssertionFailure() << file << " is missing; what is drawn:\n" << drawn << update_hint;
  }
  return ::testing::AssertionFailure() << file << " is not what is drawn (- the file, + drawn):\n"
                                       << line_diff(*kept, drawn) << update_hint;
}

}  // namespace orvo::window::testing
