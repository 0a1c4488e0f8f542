#include "orvo/window/texts/texts.h"

#include <fmt/format.h>

#include <algorithm>

#include "orvo/base/utf8.h"
#include "orvo/log/terminal_text.h"

namespace orvo::window {

namespace {

// `text` without its trailing White_Space code points, read from its end,
// so a long text costs only its tail. An ill-formed byte is not white space,
// so it stays and everything before it too.
std::string_view trim_end_white_space(std::string_view text) {
  while (!text.empty()) {
    // The last code point starts at the last byte that is no continuation
    // byte, at most four from the end; when what starts there does not end
    // the text, the end is ill-formed.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto decoded = base::decode_code_point(text.substr(start));
    if (!decoded || decoded->length != text.size() - start || !base::is_white_space(decoded->value)) break;
    text.remove_suffix(decoded->length);
  }
  return text;
}

// Calls `line(text)` for each line of the notes as patch_note_lines splits
// them, until it returns false. `notes` is already without its trailing
// white space.
template <class Line>
void for_each_note_line(std::string_view notes, Line&& line) {
  std::string_view rest = notes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view text = rest.substr(0, end);
    if (end != std::string_view::npos && text.ends_with('\r')) text.remove_suffix(1);
    if (!line(trim_end_white_space(text)) || end == std::string_view::npos) return;
    rest.remove_prefix(end + 1);
  }
}

// The bytes of the first `count` code points of `text` (an ill-formed byte
// one of them).
std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (; count > 0 && at < text.size(); --count) {
    const auto decoded = base::decode_code_point(text.substr(at));
    at += decoded ? decoded->length : 1;
  }
  return text.substr(0, at);
}

// At most `limit` code points of `text` with its terminal controls escaped,
// "…" last when that cut anything (then `cut` is set). Escapes only what it
// may show.
std::string escaped_and_cut(std::string_view text, std::size_t limit, bool* cut = nullptr) {
  std::string escaped;
  log::append_terminal_safe(escaped, first_code_points(text, limit + 1));
  if (cut) *cut = base::code_point_count(escaped) > limit;
  return base::cut_to_code_points(escaped, limit);
}

constexpr std::string_view ellipsis = "\u2026";

std::string status_label(std::string_view name, ServiceLevel level) {
  switch (level) {
    case ServiceLevel::Degraded: return fmt::format("{} degraded", name);
    case ServiceLevel::Down: return fmt::format("{} down", name);
    case ServiceLevel::Checking:
    case ServiceLevel::Up: break;
  }
  return std::string(name);
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  if (bytes <= 999'999'999) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'000'000.0);
  return fmt::format("{:.2f} GB", static_cast<double>(bytes) / 1'000'000'000.0);
}

std::array<std::string, 2> status_labels(ServiceLevel login, ServiceLevel realm_manager) {
  return {status_label("Login", login), status_label("Realm manager", realm_manager)};
}

// Without its trailing white space the text ends in a code point that is
// not white space, which its last line keeps: some line holds something
// exactly when the trimmed text is not empty.
std::vector<std::string> patch_note_lines(std::string_view notes) {
  const std::string_view trimmed = trim_end_white_space(notes);
  if (trimmed.empty()) return {"(no notes)"};
  std::vector<std::string> lines;
  for_each_note_line(trimmed, [&lines](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  return lines;
}

std::vector<std::string> shown_note_lines(std::string_view notes) {
  const std::string_view trimmed = trim_end_white_space(notes);
  if (trimmed.empty()) return {"(no notes)"};
  std::vector<std::string> lines;
  std::size_t used = 0;
  for_each_note_line(trimmed, [&](std::string_view line) {
    if (lines.size() == note_patch_lines || used == note_patch_limit) {
      lines.emplace_back(ellipsis);
      return false;
    }
    const std::size_t room = std::min(note_line_limit, note_patch_limit - used);
    bool cut = false;
    std::string shown = escaped_and_cut(line, room, &cut);
    used += base::code_point_count(shown);
    lines.push_back(std::move(shown));
    // A line cut for the patch's limit is its last.
    return !(cut && room < note_line_limit);
  });
  return lines;
}

std::string shown_realm_name(std::string_view name) {
  std::string shown = escaped_and_cut(name, shown_name_limit);
  bool blank = true;
  log::for_each_repaired_code_point(shown, [&blank](char32_t c, std::string_view) {
    blank = blank && (base::is_white_space(c) || base::is_default_ignorable(c));
  });
  if (blank) shown = "(no name)";
  return "\u2068" + shown + "\u2069";
}

std::optional<std::string> home_error_text(const LauncherState& state) {
  if (state.versions_error) return state.versions_error;
  return state.realm_list_error;
}

}  // namespace orvo::window
