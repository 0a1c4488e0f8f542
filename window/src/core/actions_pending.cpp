// Placeholders for the window's actions until they land: every click and
// key does nothing, which is what a guard that does not hold does.

#include "orvo/window/launcher.h"

namespace orvo::window {

void Launcher::click(std::string_view) {}

void Launcher::on_input(InputId, InputEvent) {}

void Launcher::focus_next_input(bool) {}

FieldState Launcher::field_state(bool, InputId) const { return FieldState::Untouched; }

SignUpChecks Launcher::check_sign_up_fields() const { return {}; }

std::vector<RealmCard> pick_play_realm(const std::vector<RealmRow>&, const std::vector<launcher::RealmCharacter>&,
                                       std::optional<std::int32_t>) {
  return {};
}

}  // namespace orvo::window
