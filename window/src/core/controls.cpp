// The window's controls: which action each element id runs under which
// guard, the page switches, Tab, the input events, the install folder and the
// realm pick.

#include "log_targets.h"

#include <array>
#include <span>

#include "orvo/base/utf8.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/launcher/program_path/program_path.h"
#include "orvo/log/log.h"
#include "orvo/window/core/account_checks.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/window/core/launcher.h"
#include "orvo/window/core/typed_folder.h"

namespace orvo::window {
namespace {

bool idle_or_checking(BusyState busy) { return busy == BusyState::Idle || busy == BusyState::Checking; }

constexpr std::array sign_in_order{InputId::SignInAccount, InputId::SignInPassword};
constexpr std::array two_factor_order{InputId::TwoFactorCode};
constexpr std::array sign_up_order{InputId::SignUpAccount, InputId::Email, InputId::Password, InputId::PasswordAgain};
constexpr std::array reset_first_order{InputId::ResetEmail};
constexpr std::array reset_second_order{InputId::ResetEmail, InputId::ResetCode, InputId::Password,
                                        InputId::PasswordAgain};
constexpr std::array settings_order{InputId::InstallLocation};

std::span<const InputId> tab_order(LauncherPage page, bool code_sent) {
  switch (page) {
    case LauncherPage::SignIn: return sign_in_order;
    case LauncherPage::TwoFactorSignIn: return two_factor_order;
    case LauncherPage::SignUp: return sign_up_order;
    case LauncherPage::Reset: return code_sent ? std::span<const InputId>(reset_second_order) : reset_first_order;
    case LauncherPage::Home: return {};
    case LauncherPage::SettingsPage: return settings_order;
  }
  return {};
}

// The inputs whose validity marks follow the typing.
bool marked(InputId id) {
  switch (id) {
    case InputId::SignUpAccount:
    case InputId::Email:
    case InputId::Password:
    case InputId::PasswordAgain:
    case InputId::ResetCode:
    case InputId::TwoFactorCode: return true;
    default: return false;
  }
}

}  // namespace

void Launcher::click(std::string_view id) {
  namespace ids = element_id;
  LauncherState& state = state_;
  const bool free_switch = idle_or_checking(state.busy);
  const auto switch_to = [&](LauncherPage page) {
    if (free_switch) show_page(page);
  };
  if (id == ids::sign_in) return sign_in();
  if (id == ids::to_reset) return switch_to(LauncherPage::Reset);
  if (id == ids::to_sign_up) return switch_to(LauncherPage::SignUp);
  if (id == ids::send_code) {
    if (state.page == LauncherPage::TwoFactorSignIn) return submit_two_factor();
    if (state.page == LauncherPage::Reset) return request_reset_code();
    return;
  }
  if (id == ids::trust_device) {
    if (!state.two_factor) return;
    state.two_factor->trust = !state.two_factor->trust;
    return request_redraw();
  }
  if (id == ids::code_to_sign_in || id == ids::reset_to_sign_in) {
    // The first step holds whatever runs; only the page switch is guarded.
    if (id == ids::code_to_sign_in) {
      state.two_factor.reset();
    } else {
      state.code_sent = false;
    }
    request_redraw();
    return switch_to(LauncherPage::SignIn);
  }
  if (id == ids::sign_up) return sign_up();
  if (id == ids::to_sign_in) return switch_to(LauncherPage::SignIn);
  if (id == ids::resend) return request_reset_code();
  if (id == ids::set_password) return set_new_password();
  if (id == ids::settings || id == ids::home) {
    const bool header_page = state.page == LauncherPage::Home || state.page == LauncherPage::SettingsPage;
    if (!header_page && !free_switch) return;
    return show_page(id == ids::settings ? LauncherPage::SettingsPage : LauncherPage::Home);
  }
  if (id == ids::sign_out) return sign_out();
  if (id == ids::browse) return choose_install_folder();
  if (id == ids::repair) {
    if (state.busy == BusyState::Idle && state.versions) start_install(BusyState::Verifying);
    return;
  }
  if (id == ids::look || id == ids::realms_retry || id == ids::check_updates) {
    if (state.busy != BusyState::Idle) return;
    if (id == ids::check_updates) state.check_requested = true;
    // "Try now" answers a failure already shown in the realm column.
    return check_now(id == ids::realms_retry ? CheckStart::Asked : CheckStart::Pressed);
  }
  if (id == ids::go) return go();
  if (id == ids::not_now) return decline_proton();
  if (id == ids::notice_continue) return dismiss_notice();
  if (id == ids::minimize) return ports_.services.minimize();
  if (id == ids::close) return ports_.services.quit();
  // Any other id is a slip between the view and this function: the press
  // does nothing, and the WARN says so in the log and fails the controls'
  // tests.
  ORVO_WARN(launcher_target, "a click on an element the launcher does not know: \"{}\"", id);
}

void Launcher::on_input(InputId id, InputEvent event) {
  if (event == InputEvent::Enter) {
    if (id == InputId::SignInPassword) sign_in();
    if (id == InputId::TwoFactorCode) submit_two_factor();
    // The reset page's first step has this one input: Enter mails the code.
    if (id == InputId::ResetEmail && state_.page == LauncherPage::Reset && !state_.code_sent) request_reset_code();
    if (id == InputId::PasswordAgain) {
      // The reset page shares this input: a sign-up from there could make an
      // account from fields the page does not show.
      if (state_.page == LauncherPage::SignUp) sign_up();
      if (state_.page == LauncherPage::Reset && state_.code_sent) set_new_password();
    }
  }
  if (id == InputId::InstallLocation) {
    if (event == InputEvent::Changed) {
      // The folder shown is the one every part of the window acts on, also
      // before Enter: the footer, the settings line, go and play follow it.
      take_install_location(false);
      request_redraw();
    }
    if (event == InputEvent::Enter || event == InputEvent::Blur) {
      save_form_settings();
      request_redraw();
    }
  }
  if (marked(id)) request_redraw();
}

void Launcher::focus_next_input(bool backwards) {
  const std::span<const InputId> order = tab_order(state_.page, state_.code_sent);
  if (order.empty()) return;
  const std::size_t n = order.size();
  std::size_t next = backwards ? n - 1 : 0;
  if (const auto focused = ports_.inputs.focused()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (order[i] == *focused) next = backwards ? (i + n - 1) % n : (i + 1) % n;
    }
  }
  ports_.inputs.focus(order[next]);
  request_redraw();
}

FieldState Launcher::field_state(bool ok, InputId id) const {
  if (ok) return FieldState::Valid;
  if (state_.show_field_errors) return FieldState::Invalid;
  const bool left_filled = !ports_.inputs.text(id).empty() && ports_.inputs.focused() != id;
  return left_filled ? FieldState::Invalid : FieldState::Untouched;
}

SignUpChecks Launcher::check_sign_up_fields() const {
  const std::string password = ports_.inputs.text(InputId::Password);
  return SignUpChecks{
      .account_ok = account_name_ok(ports_.inputs.text(InputId::SignUpAccount)),
      .email_ok = email_ok(ports_.inputs.text(InputId::Email)),
      .password_ok = password_ok(password),
      .again_ok = again_ok(ports_.inputs.text(InputId::PasswordAgain), password),
  };
}

void Launcher::show_page(LauncherPage page) {
  // Leaving the settings page settles a folder typed there, as a Blur does.
  if (state_.page == LauncherPage::SettingsPage && page != LauncherPage::SettingsPage) settle_install_location();
  state_.page = page;
  state_.show_field_errors = false;
  clear_message();
  request_redraw();
}

void Launcher::sign_out() {
  if (state_.busy != BusyState::Idle) return;
  state_.session.reset();
  show_page(LauncherPage::SignIn);
}

std::filesystem::path Launcher::form_install_folder() const {
  return folder_from_text(ports_.inputs.text(InputId::InstallLocation));
}

void Launcher::take_install_location(bool settle) {
  std::filesystem::path folder = form_install_folder();
  if (settle) folder = settle_form_folder(std::move(folder));
  if (launcher::same_path(folder, install_folder())) return;
  state_.settings.folder = folder_setting(folder);
  state_.installed_version = ports_.services.read_installed_version(folder);
  // "Version 2: ready to play." spoke of the folder before.
  if (state_.busy == BusyState::Idle && state_.message_kind == MessageKind::Plain) clear_message();
}

std::filesystem::path Launcher::settle_form_folder(std::filesystem::path folder) {
  // The default folder is the launcher's own: used as it is.
  if (!launcher::same_path(folder, settled_folder_) && !launcher::same_path(folder, default_install_folder())) {
    folder = typed_install_folder(folder);
  }
  settled_folder_ = folder;
  // Only now, not while the player types: "games" becomes its absolute path.
  const std::string shown = launcher::path_text(folder);
  if (ports_.inputs.text(InputId::InstallLocation) != shown) ports_.inputs.set_text(InputId::InstallLocation, shown);
  return folder;
}

void Launcher::settle_install_location() {
  if (ports_.inputs.text(InputId::InstallLocation) != launcher::path_text(settled_folder_)) save_form_settings();
}

void Launcher::on_quit() { settle_install_location(); }

void Launcher::save_form_settings() {
  state_.settings.account = std::string(base::trim_white_space(ports_.inputs.text(InputId::SignInAccount)));
  take_install_location(true);
  ports_.services.save_settings(state_.settings);
}

void Launcher::choose_install_folder() {
  // The picker may answer after the window is gone; then the answer is dropped.
  ports_.services.choose_folder([life = life_, this](std::optional<std::filesystem::path> folder) {
    if (life->cancelled.load() || !folder) return;
    on_folder_chosen(*folder);
  });
}

void Launcher::on_folder_chosen(const std::filesystem::path& folder) {
  const std::filesystem::path install = folder / "Orvo";
  // Picked: used as it is, whatever the folder holds.
  settled_folder_ = install;
  ports_.inputs.set_text(InputId::InstallLocation, launcher::path_text(install));
  save_form_settings();
  state_.installed_version = ports_.services.read_installed_version(install);
  request_redraw();
}

void Launcher::click_realm(std::int32_t realm) {
  state_.settings.realm = realm;
  ports_.services.save_settings(state_.settings);
  if (state_.busy == BusyState::Idle && state_.message_kind != MessageKind::Failure) clear_message();
  request_redraw();
}

}  // namespace orvo::window
