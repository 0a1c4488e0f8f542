// The go button: the Proton download, the restart into a new launcher, a
// check, an install, or play; and the kick notice's "Continue".

#include <algorithm>

#include <fmt/format.h>

#include "orvo/launcher/proton/proton.h"
#include "orvo/window/core/go_action.h"
#include "orvo/window/core/launcher.h"
#include "play_jobs.h"

namespace orvo::window {
namespace {

constexpr Platform this_platform = Platform::Linux;

// Whole seconds since it was received, against expires_in - 60 (saturating).
bool session_ended(const HeldSession& held, std::chrono::steady_clock::time_point now) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - held.received_at).count();
  const std::uint64_t limit = held.session.expires_in > 60 ? held.session.expires_in - 60 : 0;
  return static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0)) >= limit;
}

std::string reservation_for(const LauncherState& state) {
  const launcher::Session& session = state.session->session;
  const auto cards = pick_play_realm(state.realm_rows, session.characters, state.settings.realm);
  const auto chosen = std::ranges::find_if(cards, [](const RealmCard& card) { return card.selected; });
  if (chosen != cards.end() && !chosen->characters.empty()) {
    return launcher::reservation_name(chosen->characters.front(), chosen->id, state.settings.account);
  }
  if (!session.avatars.empty()) {
    return launcher::reservation_name(session.avatars.front(), session.avatar_realm, state.settings.account);
  }
  return launcher::reservation_name(std::nullopt, std::nullopt, state.settings.account);
}

}  // namespace

void Launcher::go() {
  // The press acts on the folder the field shows, typed or not; a refused
  // one stops it, since the folder in use is not the one the player meant.
  if (state_.busy == BusyState::Idle && !settle_install_location()) return;
  switch (go_action(state_)) {
    case GoAction::None: return;
    case GoAction::DownloadProton: return start_proton_download();
    case GoAction::Restart: return restart_into_new_launcher();
    case GoAction::Check: return check_now();
    case GoAction::Install:
    case GoAction::Update: return start_install(BusyState::Installing);
    case GoAction::Play: return play();
  }
}

void Launcher::start_proton_download() {
  state_.proton_prompt = false;
  const std::filesystem::path folder = install_folder();
  begin_transfer();
  clear_message();
  state_.busy = BusyState::DownloadingProton;
  run_job(
      slot(SlotId::Operation), "proton",
      [folder, progress = state_.progress, options = options_.jobs.proton] {
        return launcher::download_proton(folder, *progress, options);
      },
      &Launcher::on_proton_ready);
  request_redraw();
}

void Launcher::restart_into_new_launcher() {
  auto restarted = ports_.services.restart_launcher(*state_.new_launcher);
  if (restarted) return ports_.services.quit();
  state_.new_launcher.reset();
  set_message(MessageKind::Failure, fmt::format("The new launcher would not start: {}",
                                                launcher::describe_launcher_error(restarted.error())));
  request_redraw();
}

void Launcher::start_install(BusyState mode) {
  auto config = launch_config();
  if (!config) return request_redraw();
  save_form_settings();
  const std::filesystem::path folder = install_folder();
  begin_transfer();
  clear_message();
  state_.busy = mode;
  run_job(
      slot(SlotId::Operation), mode == BusyState::Verifying ? "repair" : "patch",
      [setup = options_.jobs, config = std::move(*config), folder, mode, progress = state_.progress] {
        return install_job(setup, config, folder, mode, progress);
      },
      &Launcher::on_installed);
  request_redraw();
}

void Launcher::play() {
  LauncherState& state = state_;
  if (!state.session || session_ended(*state.session, ports_.clock.steady_now())) {
    state.session.reset();
    state.page = LauncherPage::SignIn;
    set_message(MessageKind::Failure, "Your session ended: sign in again.");
    return request_redraw();
  }
  launcher::StartRequest request;
  request.reservation_name = reservation_for(state);
  auto config = launch_config();
  if (!config) return request_redraw();
  // Nothing is saved here: the press that led here settled (and saved) a
  // folder typed before it.
  const std::filesystem::path folder = install_folder();
  request.session = state.session->session.token;
  // The game checks the realm with the same certificates the window trusts.
  request.certificate = options_.jobs.trust_pem;
  set_message(MessageKind::Plain, "The game is running. Have fun.");
  state.busy = BusyState::Playing;
  run_job(
      slot(SlotId::Operation), "launch",
      [config = std::move(*config), folder, request = std::move(request), mode = ports_.services.display_mode(),
       words = options_.jobs.runner_words]() mutable {
        // The runner look-up scans PATH and the install's folders: a job's work.
        return launch_job(this_platform, words, config, folder, std::move(request), mode);
      },
      &Launcher::on_game_exited);
  request_redraw();
}

void Launcher::dismiss_notice() {
  state_.notice.reset();
  slot(SlotId::Standing) = nullptr;
  request_redraw();
}

void Launcher::decline_proton() {
  state_.proton_prompt = false;
  set_message(MessageKind::Plain,
              "Orvo needs Proton or Wine to run here: install umu-launcher or Wine, or press Play to download Proton.");
  request_redraw();
}

}  // namespace orvo::window
