/*
 * Picks the go button's press from a fixed order of tests, the first that holds winning; the
 * LauncherState overload only packs the state into GoInputs.
 */
#include "orvo/window/core/go_action.h"

namespace orvo::window {

GoAction go_action(const GoInputs& in) {
  if (in.busy != BusyState::Idle) return GoAction::None;
  if (in.proton_prompt) return GoAction::DownloadProton;
  if (in.new_launcher) return GoAction::Restart;
  if (!in.versions_known) return GoAction::Check;
  if (in.installed_version == 0) return GoAction::Install;
  // Installed 5 against latest 7 updates; installed 8 against latest 7 falls through to Play.
  if (in.installed_version < in.latest) return GoAction::Update;
  return GoAction::Play;
}

GoAction go_action(const LauncherState& state) {
  // The 0 for an unknown latest never reaches a comparison, since versions_known false returns
  // Check first.
  return go_action(GoInputs{.busy = state.busy,
                            .proton_prompt = state.proton_prompt,
                            .new_launcher = state.new_launcher.has_value(),
                            .versions_known = state.versions.has_value(),
                            .installed_version = state.installed_version,
                            .latest = state.versions ? state.versions->latest : 0});
}

}  // namespace orvo::window
