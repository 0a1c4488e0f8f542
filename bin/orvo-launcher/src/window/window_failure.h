#pragma once
// The message of a window that cannot open, and what it names: the
// graphical session the start tried to reach.

#include <optional>
#include <string>
#include <string_view>

namespace orvo::app {

// The variables that choose the session and Qt's platform, each when set
// and not empty.
struct SessionVariables {
  std::optional<std::string> display{};          // DISPLAY
  std::optional<std::string> wayland_display{};  // WAYLAND_DISPLAY
  std::optional<std::string> platform{};         // QT_QPA_PLATFORM
};

// This process's.
SessionVariables session_variables();

// "OrvoLauncher could not open its window:", the cause, and what the window
// needs.
std::string window_failure(std::string_view cause);

// The cause when Qt's platform could not start: the missing Wayland plugin
// when Qt looked for it in vain (with the X display that failed too, when
// one was set), else the platform QT_QPA_PLATFORM asked for, else the
// displays that could not be opened, else that none is set.
std::string platform_failure(const SessionVariables& session, bool wayland_plugin_missing = false);

// Whether a message Qt gives while its application starts says that it
// looked for its Wayland platform plugin and found none.
bool says_wayland_plugin_missing(std::string_view category, std::string_view text);

// The cause when the platform started without a screen.
std::string no_screen(std::string_view platform, const SessionVariables& session);

}  // namespace orvo::app
