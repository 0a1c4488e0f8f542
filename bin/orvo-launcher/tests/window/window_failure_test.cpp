/*
 * These tests pin the exact sentences the window-failure helpers build from a session's DISPLAY,
 * WAYLAND_DISPLAY and QT_QPA_PLATFORM values. platform_failure explains why no platform could
 * start, and no_screen explains a platform that started but found no screen.
 * says_wayland_plugin_missing sorts Qt's log lines into the missing-plugin case, and
 * window_failure wraps any cause into the final message. When both displays are set,
 * WAYLAND_DISPLAY is named first. platform_failure joins the two with "or" and no_screen joins
 * them with "and".
 */
#include "window_failure.h"

#include <gtest/gtest.h>

#include <string>

namespace orvo::app {
namespace {

// What a window that cannot open names of the session it tried.
TEST(WindowFailure, NamesThePlatformAskedForAndTheDisplaysTried) {
  // Each case gives one session to both helpers, together with the sentence each helper is
  // expected to return for it.
  struct Case {
    const char* name;
    SessionVariables session;
    std::string platform_failure;
    std::string no_screen;
  };
  const Case cases[] = {
      {"nothing set",
       {},
       "no DISPLAY or WAYLAND_DISPLAY is set",
       "the \"xcb\" platform found no screen, and no DISPLAY or WAYLAND_DISPLAY is set"},
      {"an X display",
       {.display = ":99"},
       "no display could be opened at DISPLAY=\":99\"",
       "the \"xcb\" platform found no screen, with DISPLAY=\":99\""},
      {"a Wayland display",
       {.wayland_display = "wayland-1"},
       "no display could be opened at WAYLAND_DISPLAY=\"wayland-1\"",
       "the \"xcb\" platform found no screen, with WAYLAND_DISPLAY=\"wayland-1\""},
      {"both",
       {.display = ":0", .wayland_display = "wayland-0"},
       "no display could be opened at WAYLAND_DISPLAY=\"wayland-0\" or DISPLAY=\":0\"",
       "the \"xcb\" platform found no screen, with WAYLAND_DISPLAY=\"wayland-0\" and DISPLAY=\":0\""},
      {"a platform asked for",
       {.platform = "wayland"},
       "QT_QPA_PLATFORM=\"wayland\" names a platform that could not start, and no DISPLAY or WAYLAND_DISPLAY is set",
       "the \"xcb\" platform found no screen, and no DISPLAY or WAYLAND_DISPLAY is set"},
      {"a platform and a display",
       {.display = ":1", .platform = "xcb"},
       "QT_QPA_PLATFORM=\"xcb\" names a platform that could not start, with DISPLAY=\":1\"",
       "the \"xcb\" platform found no screen, with DISPLAY=\":1\""},
      // The values come from the environment: quoted, so none can hide the sentence.
      {"a value with a line feed",
       {.display = ":1\nfake"},
       "no display could be opened at DISPLAY=\":1\\nfake\"",
       "the \"xcb\" platform found no screen, with DISPLAY=\":1\\nfake\""},
  };
  // SCOPED_TRACE puts the case name on any failure. no_screen is always given "xcb" here, so its
  // sentence never mentions QT_QPA_PLATFORM, even in the "a platform asked for" case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform_failure(c.session), c.platform_failure);
    EXPECT_EQ(no_screen("xcb", c.session), c.no_screen);
  }
}

// Qt found no Wayland plugin: that is the cause, whatever else was set; an X
// display Qt then failed on too is named beside it.
TEST(WindowFailure, AMissingWaylandPluginIsTheCause) {
  // The fixed cause. It replaces every sentence built from the displays or the platform.
  const std::string missing =
      "Qt's Wayland platform plugin is not installed: install qt6-wayland, or start the launcher under X11";
  struct Case {
    const char* name;
    SessionVariables session;
    std::string cause;
  };
  // The X display is added in parentheses only when WAYLAND_DISPLAY is set beside it.
  // QT_QPA_PLATFORM="wayland" with only DISPLAY set gives the bare cause.
  const Case cases[] = {
      {"a Wayland display", {.wayland_display = "wayland-1"}, missing},
      {"Wayland asked for", {.wayland_display = "wayland-1", .platform = "wayland"}, missing},
      {"an X display too",
       {.display = ":1", .wayland_display = "wayland-1"},
       missing + " (no display could be opened at DISPLAY=\":1\")"},
      {"Wayland asked for beside an X display", {.display = ":1", .platform = "wayland"}, missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The true second argument marks Qt's missing Wayland plugin as already seen.
    EXPECT_EQ(platform_failure(c.session, true), c.cause);
  }
}

// Only the "qt.qpa.plugin" category counts, and only its "Could not find" text for a plugin named
// "wayland" or "wayland-egl". Any other plugin name or category gives false.
TEST(WindowFailure, KnowsQtsWordsForAMissingWaylandPlugin) {
  struct Case {
    const char* category;
    const char* text;
    bool missing;
  };
  const Case cases[] = {
      {"qt.qpa.plugin", "Could not find the Qt platform plugin \"wayland\" in \"\"", true},
      {"qt.qpa.plugin", "Could not find the Qt platform plugin \"wayland-egl\" in \"/opt/qt\"", true},
      {"qt.qpa.plugin", "Could not find the Qt platform plugin \"xcb\" in \"\"", false},
      // Found, but it would not load: another cause than a package to install.
      {"qt.qpa.plugin", "Could not load the Qt platform plugin \"wayland\" in \"\" even though it was found.", false},
      {"default", "Could not find the Qt platform plugin \"wayland\" in \"\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(says_wayland_plugin_missing(c.category, c.text), c.missing);
  }
}

// The cause sits between blank lines, with a fixed heading above it and a fixed hint about the
// desktop session below it.
TEST(WindowFailure, SaysWhatTheWindowNeeds) {
  EXPECT_EQ(window_failure("no DISPLAY or WAYLAND_DISPLAY is set"),
            "OrvoLauncher could not open its window:\n\nno DISPLAY or WAYLAND_DISPLAY is set\n\nIt needs a graphical "
            "desktop session (X11 or Wayland): start it from the desktop, or set DISPLAY or WAYLAND_DISPLAY to the "
            "session it should show on.");
}

}  // namespace
}  // namespace orvo::app
