// Creation, redraws, the message line, the install folder and the report of
// a failed job.

#include "orvo/window/core/launcher.h"

#include "log_targets.h"

#include <fmt/format.h>

#include "orvo/base/utf8.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/launcher/program_path/program_path.h"
#include "orvo/log/log.h"
#include "orvo/window/core/typed_folder.h"

namespace orvo::window {

Launcher::Launcher(Ports ports, LauncherOptions options) : ports_(std::move(ports)), options_(std::move(options)) {}

Launcher::~Launcher() {
  for (auto& slot : slots_) slot.reset();
  life_->cancelled.store(true);
  // The inputs may outlive this object for a moment; they must not call in.
  ports_.inputs.listen([](InputId, InputEvent) {});
}

std::unique_ptr<Launcher> Launcher::create(Ports ports, LauncherOptions options,
                                           std::optional<config::ValidConfig> config,
                                           std::optional<launcher::KickReason> kick) {
  std::unique_ptr<Launcher> made(new Launcher(std::move(ports), std::move(options)));
  Launcher& self = *made;
  LauncherState& state = self.state_;
  state.settings = self.ports_.services.load_settings();
  // A relative folder saved by hand or by an older launcher is read as a
  // typed one, and the settings say the folder it stands for from now on.
  auto saved = self.folder_from_text(state.settings.folder);
  if (!saved) {
    // Such as a name an older launcher rewrote with replacement characters:
    // the folder meant is unknown, and the default is the one never chosen.
    ORVO_WARN(launcher_target, "the saved install folder is not used: {}", saved.error());
  }
  self.install_folder_ = saved ? std::move(*saved) : self.default_install_folder();
  state.settings.folder = self.folder_setting(self.install_folder_);
  self.settled_folder_ = self.install_folder_;
  if (!kick) kick = self.ports_.services.read_kick_file(self.install_folder());
  for (const InputSpec& spec : input_specs) {
    std::string initial;
    if (spec.id == InputId::SignInAccount) initial = state.settings.account;
    if (spec.id == InputId::InstallLocation) initial = launcher::path_text(self.install_folder());
    self.ports_.inputs.set_text(spec.id, initial);
  }
  // One listener stands for the nine subscriptions: on_input routes each event.
  self.ports_.inputs.listen([&self](InputId id, InputEvent event) { self.on_input(id, event); });
  if (kick) state.notice = KickNotice{*kick, std::nullopt};
  state.config = std::move(config);
  self.check_now();
  return made;
}

std::string Launcher::input_text(InputId id) const { return ports_.inputs.text(id); }

std::int64_t Launcher::unix_now() const { return ports_.clock.unix_now(); }

void Launcher::request_redraw() {
  ++redraw_requests_;
  if (render_posted_) return;
  render_posted_ = true;
  ports_.poster->post([life = life_, this] {
    if (life->cancelled.load()) return;
    render_posted_ = false;
    render();
  });
}

void Launcher::render() {
  if (state_.recheck_due && state_.busy == BusyState::Idle) {
    state_.recheck_due = false;
    check_now(CheckStart::Due);
  }
  ports_.view.draw(*this);
  focus_sign_in_when_in_front();
}

void Launcher::focus_sign_in_when_in_front() {
  // After the draw, so the field lies in the page shown. Without it the
  // first keys typed went nowhere, and a name, Tab and a password put the
  // password, readable, into the account field.
  const bool in_front = state_.page == LauncherPage::SignIn && !state_.notice;
  if (in_front && !sign_in_in_front_) {
    const bool named = !base::trim_white_space(ports_.inputs.text(InputId::SignInAccount)).empty();
    ports_.inputs.focus(named ? InputId::SignInPassword : InputId::SignInAccount);
  }
  sign_in_in_front_ = in_front;
}

void Launcher::set_message(MessageKind kind, std::string text, std::string title) {
  state_.message_kind = kind;
  state_.message_text = std::move(text);
  state_.message_title = std::move(title);
}

void Launcher::clear_message() { set_message(MessageKind::Plain, {}); }

std::filesystem::path Launcher::default_install_folder() const {
  return absolute_typed_folder("Orvo", {}, options_.jobs.settings_folder);
}

std::expected<std::filesystem::path, std::string> Launcher::folder_from_text(std::string_view text) const {
  const std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty()) return default_install_folder();
  const bool from_home = trimmed == "~" || trimmed.starts_with("~/");
  return admitted(typed_folder_path(trimmed, options_.jobs.home_folder, options_.jobs.settings_folder),
                  from_home ? options_.jobs.home_folder : std::filesystem::path());
}

std::expected<std::filesystem::path, std::string> Launcher::admitted(
    std::expected<std::filesystem::path, std::string> folder, const std::filesystem::path& home) const {
  if (!folder || launcher::same_path(*folder, default_install_folder())) return folder;
  if (auto refusal = install_folder_refusal(*folder, home)) return std::unexpected(std::move(*refusal));
  return folder;
}

std::string Launcher::folder_setting(const std::filesystem::path& folder) const {
  return launcher::same_path(folder, default_install_folder()) ? "" : launcher::path_text(folder);
}

std::string Launcher::report_job_error(const launcher::LauncherError& error, std::string_view job_name) const {
  log::Fields fields{{"job", std::string(job_name)}};
  if (launcher::launcher_error_source(error)) fields.push_back({"causes", error_chain_text(error)});
  ORVO_EVENT(log::Level::Warn, jobs_target, std::move(fields), "{}", launcher::describe_launcher_error(error));
  return launcher::friendly_message_at(error, ports_.clock.unix_now());
}

bool Launcher::show_job_error(std::string_view job_name, const launcher::LauncherError* error) {
  if (error == nullptr) return false;
  set_message(MessageKind::Failure, report_job_error(*error, job_name));
  return true;
}

std::string error_chain_text(const launcher::LauncherError& error) {
  std::string text;
  bool first = true;
  for (auto cause = launcher::launcher_error_source(error); cause; cause = cause->next) {
    if (!first) text += ": ";
    first = false;
    text += cause->text;
  }
  return text;
}

}  // namespace orvo::window
