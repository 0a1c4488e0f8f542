#include "orvo/window/texts/texts.h"

#include <fmt/format.h>

#include "orvo/base/utf8.h"

namespace orvo::window {

namespace {

// `text` without its trailing White_Space code points. An ill-formed byte is
// not white space, so it stays and everything before it too.
std::string_view trim_end_white_space(std::string_view text) {
  std::size_t keep = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto decoded = base::decode_code_point(text.substr(at));
    const std::size_t length = decoded ? decoded->length : 1;
    at += length;
    if (!decoded || !base::is_white_space(decoded->value)) keep = at;
  }
  return text.substr(0, keep);
}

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

std::vector<std::string> patch_note_lines(std::string_view notes) {
  std::string_view rest = trim_end_white_space(notes);
  std::vector<std::string> lines;
  bool any = false;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = trim_end_white_space(line);
    any = any || !line.empty();
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (!any) return {"(no notes)"};
  return lines;
}

std::optional<std::string> home_error_text(const LauncherState& state) {
  if (state.versions_error) return state.versions_error;
  return state.realm_list_error;
}

}  // namespace orvo::window
