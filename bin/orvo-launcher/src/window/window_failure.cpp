#include "window_failure.h"

#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "orvo/base/quote.h"

namespace orvo::app {
namespace {

constexpr std::string_view none_set = "no DISPLAY or WAYLAND_DISPLAY is set";

// A Wayland session without XWayland has only this way to show the window.
constexpr std::string_view wayland_plugin_missing_text =
    "Qt's Wayland platform plugin is not installed: install qt6-wayland, or start the launcher under X11";

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return value;
}

// The displays that are set, as NAME="value", Wayland first as Qt tries it.
std::vector<std::string> displays(const SessionVariables& session) {
  std::vector<std::string> named;
  if (session.wayland_display) named.push_back("WAYLAND_DISPLAY=" + base::quote_text(*session.wayland_display));
  if (session.display) named.push_back("DISPLAY=" + base::quote_text(*session.display));
  return named;
}

// The displays that were there to try, after what failed with them.
std::string with_displays(const SessionVariables& session) {
  const std::vector<std::string> named = displays(session);
  if (named.empty()) return fmt::format(", and {}", none_set);
  return fmt::format(", with {}", fmt::join(named, " and "));
}

}  // namespace

SessionVariables session_variables() {
  return {.display = variable("DISPLAY"),
          .wayland_display = variable("WAYLAND_DISPLAY"),
          .platform = variable("QT_QPA_PLATFORM")};
}

std::string window_failure(std::string_view cause) {
  return fmt::format(
      "OrvoLauncher could not open its window:\n\n{}\n\nIt needs a graphical desktop session "
      "(X11 or Wayland): start it from the desktop, or set DISPLAY or WAYLAND_DISPLAY to the "
      "session it should show on.",
      cause);
}

std::string platform_failure(const SessionVariables& session, bool wayland_plugin_missing) {
  if (wayland_plugin_missing) {
    // Qt goes on to X11 when it finds no Wayland plugin: a display set for
    // it failed as well, or the window would be open.
    if (!session.platform && session.display) {
      return fmt::format("{} (no display could be opened at DISPLAY={})", wayland_plugin_missing_text,
                         base::quote_text(*session.display));
    }
    return std::string(wayland_plugin_missing_text);
  }
  if (session.platform) {
    return fmt::format("QT_QPA_PLATFORM={} names a platform that could not start{}",
                       base::quote_text(*session.platform), with_displays(session));
  }
  const std::vector<std::string> named = displays(session);
  if (named.empty()) return std::string(none_set);
  return fmt::format("no display could be opened at {}", fmt::join(named, " or "));
}

bool says_wayland_plugin_missing(std::string_view category, std::string_view text) {
  // Qt's words for a plugin it looked for and did not find, not for one it
  // found and could not load ("... even though it was found.").
  return category == "qt.qpa.plugin" && text.starts_with("Could not find the Qt platform plugin \"wayland");
}

std::string no_screen(std::string_view platform, const SessionVariables& session) {
  return fmt::format("the {} platform found no screen{}", base::quote_text(platform), with_displays(session));
}

}  // namespace orvo::app
