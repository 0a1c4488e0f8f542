// The window's controls: which action each element id runs under which
// guard (one table), the page switches, Tab, the input events, the install
// folder and the realm pick.

#include "log_targets.h"

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <utility>

#include "orvo/base/utf8.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/launcher/program_path/program_path.h"
#include "orvo/launcher/transfer/version_file.h"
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

// One row per control: the id the view hands click and what it runs. The
// list of ids (clickable_ids) is read from here, so a control is written once.
struct Launcher::Controls {
  struct Control {
    std::string_view id;
    void (*act)(Launcher&);
  };
  // clang-format off
  static constexpr Control table[] = {
      {element_id::sign_in,          [](Launcher& l) { l.sign_in(); }},
      {element_id::to_reset,         [](Launcher& l) { l.switch_page(LauncherPage::Reset); }},
      {element_id::to_sign_up,       [](Launcher& l) { l.switch_page(LauncherPage::SignUp); }},
      {element_id::send_code,        [](Launcher& l) {
         if (l.state_.page == LauncherPage::TwoFactorSignIn) return l.submit_two_factor();
         if (l.state_.page == LauncherPage::Reset) l.request_reset_code();
       }},
      {element_id::trust_device,     [](Launcher& l) {
         if (!l.state_.two_factor) return;
         l.state_.two_factor->trust = !l.state_.two_factor->trust;
         l.request_redraw();
       }},
      // The first step holds whatever runs; only the page switch is guarded.
      {element_id::code_to_sign_in,  [](Launcher& l) {
         l.state_.two_factor.reset();
         l.request_redraw();
         l.switch_page(LauncherPage::SignIn);
       }},
      {element_id::reset_to_sign_in, [](Launcher& l) {
         l.state_.code_sent = false;
         l.request_redraw();
         l.switch_page(LauncherPage::SignIn);
       }},
      {element_id::sign_up,          [](Launcher& l) { l.sign_up(); }},
      {element_id::to_sign_in,       [](Launcher& l) { l.switch_page(LauncherPage::SignIn); }},
      {element_id::resend,           [](Launcher& l) { l.request_reset_code(); }},
      {element_id::set_password,     [](Launcher& l) { l.set_new_password(); }},
      {element_id::settings,         [](Launcher& l) { l.switch_header_page(LauncherPage::SettingsPage); }},
      {element_id::home,             [](Launcher& l) { l.switch_header_page(LauncherPage::Home); }},
      {element_id::sign_out,         [](Launcher& l) { l.sign_out(); }},
      {element_id::browse,           [](Launcher& l) { l.choose_install_folder(); }},
      {element_id::repair,           [](Launcher& l) {
         if (l.state_.busy == BusyState::Idle && l.state_.versions) l.start_install(BusyState::Verifying);
       }},
      {element_id::look,             [](Launcher& l) { l.check_pressed(CheckStart::Pressed); }},
      // "Try now" answers a failure already shown in the realm column.
      {element_id::realms_retry,     [](Launcher& l) { l.check_pressed(CheckStart::Asked); }},
      {element_id::check_updates,    [](Launcher& l) { l.check_pressed(CheckStart::Pressed, true); }},
      {element_id::go,               [](Launcher& l) { l.go(); }},
      {element_id::not_now,          [](Launcher& l) { l.decline_proton(); }},
      {element_id::notice_continue,  [](Launcher& l) { l.dismiss_notice(); }},
      {element_id::minimize,         [](Launcher& l) { l.ports_.services.minimize(); }},
      {element_id::close,            [](Launcher& l) { l.ports_.services.quit(); }},
  };
  // clang-format on
  static constexpr auto ids = [] {
    std::array<std::string_view, std::size(table)> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = table[i].id;
    return out;
  }();
  // A second row for an id would never be reached.
  static constexpr bool each_once = [] {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (ids[i] == ids[j]) return false;
      }
    }
    return true;
  }();
  static_assert(each_once, "an element id with two rows in the table of controls");
};

std::span<const std::string_view> Launcher::clickable_ids() { return Controls::ids; }

namespace element_id {
const std::span<const std::string_view> clickable = Launcher::clickable_ids();
}  // namespace element_id

void Launcher::click(std::string_view id) {
  for (const Controls::Control& control : Controls::table) {
    if (control.id == id) return control.act(*this);
  }
  // Any other id is a slip between the view and this table: the press does
  // nothing, and the WARN says so in the log and fails the controls' tests.
  ORVO_WARN(launcher_target, "a click on an element the launcher does not know: \"{}\"", id);
}

void Launcher::switch_page(LauncherPage page) {
  if (idle_or_checking(state_.busy)) show_page(page);
}

void Launcher::switch_header_page(LauncherPage page) {
  const bool header_page = state_.page == LauncherPage::Home || state_.page == LauncherPage::SettingsPage;
  if (header_page || idle_or_checking(state_.busy)) show_page(page);
}

void Launcher::check_pressed(CheckStart start, bool requested) {
  if (state_.busy != BusyState::Idle) return;
  if (requested) state_.check_requested = true;
  check_now(start);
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
      // A text refused keeps the folder before it until it settles. Its
      // version is read on a worker: a key never waits for the disk.
      if (auto folder = form_install_folder()) use_install_folder(*folder, VersionRead::Worker);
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
  const bool leaving_settings = state_.page == LauncherPage::SettingsPage && page != LauncherPage::SettingsPage;
  state_.page = page;
  state_.show_field_errors = false;
  clear_message();
  // Leaving the settings page settles a folder typed there, as a Blur does;
  // after the switch, so that a refusal stays on the message line.
  if (leaving_settings) settle_install_location();
  request_redraw();
}

void Launcher::sign_out() {
  if (state_.busy != BusyState::Idle) return;
  state_.session.reset();
  show_page(LauncherPage::SignIn);
}

std::expected<std::filesystem::path, std::string> Launcher::form_install_folder() const {
  const std::string text = ports_.inputs.text(InputId::InstallLocation);
  // The field shows a folder's name with replacement characters where its
  // bytes are not text; read back, that name would be another folder.
  if (text == launcher::path_text(settled_folder_)) return settled_folder_;
  return folder_from_text(text);
}

void Launcher::use_install_folder(const std::filesystem::path& folder, VersionRead read) {
  if (folder.native() != install_folder_.native()) {
    install_folder_ = folder;
    state_.settings.folder = folder_setting(folder);
    state_.start_refusal.reset();
    // "Version 2: ready to play." spoke of the folder before.
    if (state_.busy == BusyState::Idle && state_.message_kind == MessageKind::Plain) clear_message();
  }
  if (folder.native() == version_folder_.native()) return;
  if (read == VersionRead::Worker) {
    // Not read yet (0) until the worker answers: the go button and the
    // settings line never speak of the folder before as this one's.
    state_.installed_version = 0;
    version_folder_.clear();
    return read_version_on_worker(folder);
  }
  state_.installed_version = ports_.services.read_installed_version(folder);
  version_folder_ = folder;
}

void Launcher::read_version_on_worker(const std::filesystem::path& folder) {
  version_wanted_ = folder;
  if (version_read_running_) return;
  // One read at a time: on a mount that hangs, the keys typed meanwhile
  // queue no reads of their own, only the newest folder waits.
  version_read_running_ = true;
  const std::filesystem::path reading = *std::exchange(version_wanted_, std::nullopt);
  run_unslotted_job(
      "installed version", [reading] { return launcher::read_installed_version(reading); },
      [reading](Launcher& self, std::string_view, std::uint32_t version) { self.on_version_read(reading, version); });
}

void Launcher::on_version_read(const std::filesystem::path& folder, std::uint32_t version) {
  version_read_running_ = false;
  // Applied only while that folder is the install folder, and not over a
  // version read since (a settle reads it at once).
  if (folder.native() == install_folder_.native() && folder.native() != version_folder_.native()) {
    state_.installed_version = version;
    version_folder_ = folder;
    request_redraw();
  }
  if (version_wanted_ && version_wanted_->native() != version_folder_.native()) {
    read_version_on_worker(*version_wanted_);
  } else {
    version_wanted_.reset();
  }
}

bool Launcher::settle_folder(std::expected<std::filesystem::path, std::string> chosen) {
  // The default folder is the launcher's own: used as it is.
  if (chosen && !launcher::same_path(*chosen, settled_folder_) &&
      !launcher::same_path(*chosen, default_install_folder())) {
    chosen = typed_install_folder(*chosen);
  }
  if (chosen) {
    settled_folder_ = std::move(*chosen);
  } else {
    folder_refusal_ = std::move(chosen.error());
    set_message(MessageKind::Failure, folder_refusal_);
  }
  // Only now, not while the player types: "games" becomes its absolute path,
  // and a refused text gives way to the folder still in use.
  const std::string shown = launcher::path_text(settled_folder_);
  if (ports_.inputs.text(InputId::InstallLocation) != shown) ports_.inputs.set_text(InputId::InstallLocation, shown);
  // Read now: the action that settled it may act on the version at once.
  use_install_folder(settled_folder_, VersionRead::Now);
  if (chosen && !folder_refusal_.empty()) {
    if (state_.message_text == folder_refusal_) clear_message();
    folder_refusal_.clear();
  }
  return chosen.has_value();
}

bool Launcher::settle_install_location() {
  if (ports_.inputs.text(InputId::InstallLocation) == launcher::path_text(settled_folder_)) return true;
  return save_form_settings();
}

void Launcher::on_quit() { settle_install_location(); }

bool Launcher::save_form_settings() {
  state_.settings.account = std::string(base::trim_white_space(ports_.inputs.text(InputId::SignInAccount)));
  const bool settled = settle_folder(form_install_folder());
  ports_.services.save_settings(state_.settings);
  return settled;
}

void Launcher::choose_install_folder() {
  // The picker may answer after the window is gone; then the answer is dropped.
  ports_.services.choose_folder(install_folder_, [life = life_, this](std::optional<FolderPick> pick) {
    if (life->cancelled.load() || !pick) return;
    on_folder_chosen(*pick);
  });
}

void Launcher::on_folder_chosen(const FolderPick& pick) {
  // A pick follows the rules a typed folder does: an install or a partial
  // one is taken as it is, a folder of other files gets the game inside it.
  if (settle_folder(pick.name_lost ? std::unexpected(not_utf8_refusal(pick.folder)) : admitted(pick.folder))) {
    save_form_settings();
  }
  request_redraw();
}

void Launcher::click_realm(std::int32_t realm) {
  state_.settings.realm = realm;
  ports_.services.save_settings(state_.settings);
  if (state_.busy == BusyState::Idle && state_.message_kind != MessageKind::Failure) clear_message();
  request_redraw();
}

}  // namespace orvo::window
