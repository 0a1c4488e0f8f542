#pragma once
// What the footer, the home body, the kick notice, the sign-in page's realm
// problem box and the settings panel show, as plain values computed from the
// Launcher's state: no Qt, so their tables need no QApplication.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/launcher/transfer/progress.h"
#include "orvo/proto/patch_lists.h"
#include "orvo/window/core/state.h"

namespace orvo::window {

class Launcher;

// The two colours a status text takes.
inline constexpr std::string_view text_colour = "#E6DCC6";
inline constexpr std::string_view alarm_colour = "#DB5A3C";

// The patches above the installed version: how many and their summed size,
// which stops at the u64 maximum (a wrapped sum would print a small size).
struct PendingUpdates {
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  friend bool operator==(const PendingUpdates&, const PendingUpdates&) = default;
};
PendingUpdates pending_updates(const proto::Versions& versions, std::uint32_t installed);

// The rate as whole bytes per second: NaN and negatives 0, at or above 2^64
// the maximum, else the fraction dropped.
std::uint64_t rate_bytes(double rate);
// Under 0.1 MB/s whole KB ("31 KB", rounded), else size_text of rate_bytes;
// the caller's format adds "/s".
std::string rate_text(double rate);

// What the footer is drawn from, taken from the Launcher once per render.
struct FooterInput {
  BusyState busy = BusyState::Idle;
  launcher::ProgressSnapshot progress;
  double rate = 0.0;
  bool versions_known = false;
  std::uint32_t latest = 0;  // 0 while the versions are unknown
  PendingUpdates pending;    // zero while the versions are unknown
  std::uint32_t installed_version = 0;
  bool new_launcher = false;
  bool proton_prompt = false;
  MessageKind message_kind = MessageKind::Plain;
  std::string message_text;
  std::optional<std::string> error;          // home_error_text: the versions error, else the realm list's
  std::optional<std::string> start_refusal;  // LauncherState::start_refusal
};
FooterInput footer_input(const Launcher& launcher);

// The text link under the status line.
struct SecondAction {
  std::string id;
  std::string text;
  friend bool operator==(const SecondAction&, const SecondAction&) = default;
};

struct FooterView {
  std::string go_label;
  bool go_enabled = false;
  std::string status;
  std::string_view status_colour = text_colour;
  bool bar_shown = false;
  float fraction = 0.0F;
  std::optional<SecondAction> second;
  friend bool operator==(const FooterView&, const FooterView&) = default;
};
FooterView footer_view(const FooterInput& input);

// The status line while the Proton prompt is up.
inline constexpr std::string_view proton_prompt_text =
    "Orvo runs through Proton on Linux, and none was found. Download Proton (about 600 MB) into the launcher's "
    "folder?";

// The text after the empty patch-notes list while the versions are unknown.
std::string_view patch_notes_placeholder(const LauncherState& state);

struct NoticeTexts {
  std::string heading;
  std::vector<std::string> lines;
  friend bool operator==(const NoticeTexts&, const NoticeTexts&) = default;
};
// now: whole Unix seconds, 0 before 1970 (Clock::unix_now).
NoticeTexts notice_texts(const KickNotice& notice, std::int64_t now);

// The sign-in page's box while the realm or its patch list cannot be read
// and no message shows.
struct RealmProblemBox {
  std::string title;
  std::string error;
  std::string retry;
  friend bool operator==(const RealmProblemBox&, const RealmProblemBox&) = default;
};
std::optional<RealmProblemBox> realm_problem_box(const LauncherState& state);

// "Installed: version {}. The realm is at version {}." or "Not installed
// here. ..."; the realm's version is 0 while its versions are unknown.
std::string settings_version_line(const LauncherState& state);

// "This launcher: VERSION (COMMIT). ..."; the no-argument form gives this
// build's version and commit.
std::string launcher_build_line(std::string_view version, std::string_view commit);
std::string launcher_build_line();

}  // namespace orvo::window
