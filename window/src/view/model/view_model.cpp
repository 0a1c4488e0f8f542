/*
 * Builds the footer, notice, realm-problem and settings texts from the launcher's state without
 * touching any widget. footer_input copies the launcher state into a flat FooterInput, and
 * footer_view then turns it into labels, colours, bar visibility and the optional second link. The
 * private helpers go_label, status_text, status_alarm and second_action each read the same
 * FooterInput, so one snapshot gives one consistent footer. The remaining functions map a kick
 * notice, realm errors and version numbers to sentences for their own boxes and pages.
 */
#include "orvo/window/model/view_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "orvo/launcher/errors/error.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/window/core/go_action.h"
#include "orvo/window/core/launcher.h"
#include "orvo/window/texts/texts.h"
#include "orvo_build_info.h"

namespace orvo::window {

namespace {

constexpr std::string_view connecting = "Connecting to the realm...";

// Only these three states report byte progress, so only they may show a percent label or a filled
// bar.
bool is_transfer(BusyState busy) {
  return busy == BusyState::Installing || busy == BusyState::Verifying || busy == BusyState::DownloadingProton;
}

GoInputs go_inputs(const FooterInput& in) {
  return {.busy = in.busy,
          .proton_prompt = in.proton_prompt,
          .new_launcher = in.new_launcher,
          .versions_known = in.versions_known,
          .installed_version = in.installed_version,
          .latest = in.latest};
}

// Idle, the label names what the press does; busy, the work that runs.
std::string go_label(const FooterInput& in) {
  // The total > 0 test keeps the division off zero; done 512 of total 1024 gives "50%".
  if (is_transfer(in.busy) && in.progress.total > 0) {
    return fmt::format("{:.0f}%",
                       static_cast<double>(in.progress.done) * 100.0 / static_cast<double>(in.progress.total));
  }
  if (in.busy == BusyState::Playing) return "Playing";
  switch (go_action(go_inputs(in))) {
    case GoAction::None: return "...";
    case GoAction::DownloadProton: return "Download";
    case GoAction::Restart: return "Restart";
    case GoAction::Check: return "Retry";
    case GoAction::Install: return "Install";
    case GoAction::Update: return "Update";
    case GoAction::Play: return "Play";
  }
  return "...";
}

// The order of the checks is the priority: the Proton prompt, then the live transfer lines, then a
// launcher message, before any version summary. An Installing state with current 0 has no patch
// number yet and falls through to the later lines.
std::string status_text(const FooterInput& in) {
  const bool idle = in.busy == BusyState::Idle;
  const auto& p = in.progress;
  if (idle && in.proton_prompt) return std::string(proton_prompt_text);
  if (in.busy == BusyState::Verifying) {
    return fmt::format("Verifying files  \u00b7  {} of {}", size_text(p.done), size_text(p.total));
  }
  if (in.busy == BusyState::DownloadingProton) {
    return fmt::format("Downloading Proton  \u00b7  {} of {}  \u00b7  {}/s", size_text(p.done), size_text(p.total),
                       rate_text(in.rate));
  }
  if (in.busy == BusyState::Installing && p.current != 0) {
    return fmt::format("Patch {} of {}  \u00b7  {} of {}  \u00b7  {}/s", p.current, p.latest, size_text(p.done),
                       size_text(p.total), rate_text(in.rate));
  }
  if (!in.message_text.empty()) return in.message_text;
  if (in.busy == BusyState::Checking) return std::string(connecting);
  if (idle && in.new_launcher) return "A new launcher is ready: restart to use it.";
  // Versions unknown: an error from home_error_text wins over the plain connecting line.
  if (!in.versions_known) return in.error ? *in.error : std::string(connecting);
  if (in.installed_version == 0) {
    return fmt::format("Orvo is not installed yet: {} to download.", size_text(in.pending.size));
  }
  // Up to date but not playable: the line says what Play would refuse.
  if (in.installed_version >= in.latest) return in.start_refusal ? *in.start_refusal : "Ready to play.";
  // pending.size is saturated by pending_updates, so it cannot wrap around here.
  return fmt::format("{} update(s) waiting, up to {}.", in.pending.count, size_text(in.pending.size));
}

// A Failure message always alarms. Otherwise only the idle, versions-unknown case can alarm, and
// only when an error text exists.
bool status_alarm(const FooterInput& in) {
  const bool failure = in.message_kind == MessageKind::Failure;
  if (!in.versions_known && in.busy == BusyState::Idle && !failure) return in.error.has_value();
  return failure;
}

// Only idle shows a link; the Proton prompt takes precedence, and without a version list there is
// nothing to check again.
std::optional<SecondAction> second_action(const FooterInput& in) {
  if (in.busy != BusyState::Idle) return std::nullopt;
  if (in.proton_prompt) return SecondAction{element_id::not_now, "Not now"};
  if (in.versions_known) return SecondAction{element_id::check_updates, "Check for updates"};
  return std::nullopt;
}

}  // namespace

// Counts patches above the installed version and sums their sizes. The sum saturates at the uint64
// maximum instead of wrapping: with 10 bytes left below it, a 20-byte patch sets the size to the
// maximum.
PendingUpdates pending_updates(const proto::Versions& versions, std::uint32_t installed) {
  PendingUpdates pending;
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  for (const auto& patch : versions.patches) {
    if (patch.version <= installed) continue;
    ++pending.count;
    pending.size = patch.size > most - pending.size ? most : pending.size + patch.size;
  }
  return pending;
}

std::uint64_t rate_bytes(double rate) {
  // NaN fails every comparison, so it is tested on its own before the <= 0 check.
  if (std::isnan(rate) || rate <= 0.0) return 0;
  // 2^64 exactly; a cast of anything at or above it is undefined.
  constexpr double limit = 18446744073709551616.0;
  if (rate >= limit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rate);
}

std::string rate_text(double rate) {
  const std::uint64_t bytes = rate_bytes(rate);
  // "0.0 MB/s" would read as a stalled download at 30 KB/s.
  if (bytes < 100'000) return fmt::format("{} KB", (bytes + 500) / 1000);
  return size_text(bytes);
}

FooterInput footer_input(const Launcher& launcher) {
  const LauncherState& state = launcher.state();
  FooterInput in;
  in.busy = state.busy;
  // Without a progress source the snapshot is default-built, so the percent and bar tests see its
  // default total.
  in.progress = state.progress ? state.progress->snapshot() : launcher::ProgressSnapshot{};
  in.rate = state.speed.rate;
  in.versions_known = state.versions.has_value();
  // latest and pending stay at their defaults while the version list is unknown.
  if (state.versions) {
    in.latest = state.versions->latest;
    in.pending = pending_updates(*state.versions, state.installed_version);
  }
  in.installed_version = state.installed_version;
  in.new_launcher = state.new_launcher.has_value();
  in.proton_prompt = state.proton_prompt;
  in.message_kind = state.message_kind;
  in.message_text = state.message_text;
  in.error = home_error_text(state);
  in.start_refusal = state.start_refusal;
  return in;
}

FooterView footer_view(const FooterInput& in) {
  FooterView view;
  view.go_label = go_label(in);
  view.go_enabled = in.busy == BusyState::Idle;
  view.status = status_text(in);
  // A status that is exactly the start refusal text is shown as an alarm too, as it says Play
  // would be refused.
  const bool refused = in.start_refusal && view.status == *in.start_refusal;
  view.status_colour = status_alarm(in) || refused ? alarm_colour : text_colour;
  const bool transfer = is_transfer(in.busy);
  // latest >= 1 keeps an unknown or empty list (latest 0, installed 0) from counting as up to
  // date, so the bar stays shown then.
  const bool up_to_date = !transfer && in.latest >= 1 && in.installed_version >= in.latest;
  view.bar_shown = !in.proton_prompt && !up_to_date;
  if (transfer && in.progress.total > 0) {
    // done can exceed total; the min caps the fraction at a full bar.
    view.fraction = std::min(1.0F, static_cast<float>(in.progress.done) / static_cast<float>(in.progress.total));
  }
  view.second = second_action(in);
  return view;
}

// A patch-list error is reported before a realm-list error when both are set.
std::string_view patch_notes_placeholder(const LauncherState& state) {
  if (state.versions_error) return "The patch notes show once the realm's patch list can be read.";
  if (state.realm_list_error) return "The patch notes show once the realm can be reached.";
  return "...";
}

namespace {

// Only a banned standing gets a follow-up; a timed ban names the time left from now, an open-ended
// one says it needs staff.
std::optional<std::string> follow_up(const KickNotice& notice, std::int64_t now) {
  if (!notice.standing || !notice.standing->banned) return std::nullopt;
  if (notice.standing->until) {
    return fmt::format("The ban ends in {}.", launcher::ban_time_text(*notice.standing->until, now));
  }
  return "It holds until a staff member lifts it.";
}

}  // namespace

NoticeTexts notice_texts(const KickNotice& notice, std::int64_t now) {
  using launcher::KickReason;
  // A Kicked notice with no standing cannot tell whether a ban came with it, so its second line
  // stays hedged.
  switch (notice.reason) {
    case KickReason::Kicked: {
      NoticeTexts texts{"SENT OUT OF THE GAME", {"A staff member sent you out of the game."}};
      if (const auto f = follow_up(notice, now)) {
        texts.lines.push_back(fmt::format("You were banned with it. {}", *f));
      } else if (!notice.standing) {
        texts.lines.emplace_back("You may play again unless you were banned with it.");
      } else {
        texts.lines.emplace_back("You may play again now.");
      }
      return texts;
    }
    case KickReason::Banned: {
      NoticeTexts texts{"BANNED", {"A staff member banned this account, and the game was closed."}};
      if (auto f = follow_up(notice, now)) texts.lines.push_back(std::move(*f));
      return texts;
    }
    case KickReason::LoggedInElsewhere:
      return {"SIGNED IN ELSEWHERE",
              {"Your account was logged in to the game from somewhere else, so this game was closed."}};
    // Unknown leaves the switch and gets the generic text below.
    case KickReason::Unknown: break;
  }
  return {"SENT OUT OF THE GAME", {"The realm closed your game."}};
}

std::optional<RealmProblemBox> realm_problem_box(const LauncherState& state) {
  // While a launcher message is shown, the box stays hidden and the message card carries the news
  // alone.
  if (!state.message_text.empty()) return std::nullopt;
  RealmProblemBox box;
  // The realm-list error takes precedence over the patch-list error.
  if (state.realm_list_error) {
    box = {"Can't reach the realm", *state.realm_list_error, {}};
  } else if (state.versions_error) {
    box = {"Patch list unavailable", *state.versions_error, {}};
  } else {
    return std::nullopt;
  }
  box.retry = state.busy == BusyState::Checking ? "Trying again now..." : "Trying again every few seconds.";
  return box;
}

std::string settings_version_line(const LauncherState& state) {
  // The realm's version reads 0 while no version list is known.
  const std::uint32_t latest = state.versions ? state.versions->latest : 0;
  if (state.installed_version != 0) {
    return fmt::format("Installed: version {}. The realm is at version {}.", state.installed_version, latest);
  }
  return fmt::format("Not installed here. The realm is at version {}.", latest);
}

std::string launcher_build_line(std::string_view version, std::string_view commit) {
  return fmt::format(
      "This launcher: {} ({}). The launcher and the game are checked when it opens and every ten minutes.", version,
      commit);
}

// Fills in this build's own version and commit.
std::string launcher_build_line() { return launcher_build_line(orvo_build_version, orvo_build_commit); }

}  // namespace orvo::window
