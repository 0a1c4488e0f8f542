#pragma once
// What a press of the go button does, decided in one place: Launcher::go
// acts on it and the footer's label names it, so the label always says what
// the press then does.

#include <cstdint>

#include "orvo/window/core/state.h"

namespace orvo::window {

// In the order they are tried: the first that holds is the press.
enum class GoAction : std::uint8_t {
  None,            // busy: a press does nothing (the label shows the work)
  DownloadProton,  // the Proton prompt is up
  Restart,         // a new launcher is ready
  Check,           // the realm's versions are unknown
  Install,         // nothing installed
  Update,          // behind the realm
  Play,            // at the realm's version or ahead of it
};

// What the decision reads, as the Launcher's state and the footer's input
// both hold it.
struct GoInputs {
  BusyState busy = BusyState::Idle;
  bool proton_prompt = false;
  bool new_launcher = false;
  bool versions_known = false;
  std::uint32_t installed_version = 0;
  std::uint32_t latest = 0;  // 0 while the versions are unknown
};

// Nothing installed installs even when the realm is at version 0 too: that
// folder has no game to start, and the install reads the realm's patch
// list afresh, so a realm that published a patch since installs it at once.
GoAction go_action(const GoInputs& in);
GoAction go_action(const LauncherState& state);

}  // namespace orvo::window
