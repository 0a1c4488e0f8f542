#pragma once
// The window's state: every field the Launcher holds and the drawing reads,
// with their enumerations, and the table of the ten text inputs.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/account/two_factor.h"
#include "orvo/launcher/login_answers/login_answers.h"
#include "orvo/launcher/start/kick.h"
#include "orvo/launcher/transfer/progress.h"
#include "orvo/proto/patch_lists.h"
#include "orvo/proto/realm_list.h"
#include "orvo/window/settings/settings.h"

namespace orvo::window {

enum class LauncherPage : std::uint8_t { SignIn, TwoFactorSignIn, SignUp, Reset, Home, SettingsPage };

// What the window runs; Idle when nothing does.
enum class BusyState : std::uint8_t { Idle, Checking, Account, Installing, Verifying, Playing, DownloadingProton };

enum class MessageKind : std::uint8_t { Plain, Success, Failure };

enum class ServiceLevel : std::uint8_t { Checking, Up, Degraded, Down };

struct ServiceStatus {
  std::string text = "Checking...";
  ServiceLevel level = ServiceLevel::Checking;
  friend bool operator==(const ServiceStatus&, const ServiceStatus&) = default;
};

// Shown after the game was closed from outside, or at start for a kick reason.
struct KickNotice {
  launcher::KickReason reason = launcher::KickReason::Unknown;
  std::optional<launcher::Standing> standing;  // none: not known yet
  friend bool operator==(const KickNotice&, const KickNotice&) = default;
};

// The smoothed download rate of the running install, repair or Proton
// download, from the bytes received in this run (not `done`, which jumps by
// a resume's kept bytes and by files already in place).
struct SpeedMeter {
  std::optional<std::chrono::steady_clock::time_point> sampled_at;  // none before a run's first tick
  std::uint64_t sampled_received = 0;                               // `received` at sampled_at
  double rate = 0.0;                                                // bytes per second; 0: none yet
};

// One realm of the realm list and the round trip of its ping (none: not
// pinged or no answer).
struct RealmRow {
  proto::Listing listing;
  std::optional<std::chrono::nanoseconds> round_trip;
  friend bool operator==(const RealmRow&, const RealmRow&) = default;
};

// The signed-in session and the steady instant it was received at.
struct HeldSession {
  launcher::Session session;
  std::chrono::steady_clock::time_point received_at;
  friend bool operator==(const HeldSession&, const HeldSession&) = default;
};

// The ten text inputs of the form pages; the sign-up page and the reset
// page's second step share Password and PasswordAgain.
enum class InputId : std::uint8_t {
  SignInAccount,
  SignInPassword,
  SignUpAccount,
  Email,
  Password,
  PasswordAgain,
  ResetEmail,
  ResetCode,
  TwoFactorCode,
  InstallLocation,
};

struct InputSpec {
  InputId id;
  std::string_view placeholder;
  bool masked;
};

// In InputId order: input_specs[i].id == InputId(i).
inline constexpr std::array<InputSpec, 10> input_specs{{
    {InputId::SignInAccount, "Account name", false},
    {InputId::SignInPassword, "Password", true},
    {InputId::SignUpAccount, "Account name", false},
    {InputId::Email, "name@example.com", false},
    {InputId::Password, "Password", true},
    {InputId::PasswordAgain, "Password again", true},
    {InputId::ResetEmail, "name@example.com", false},
    {InputId::ResetCode, "Code from the mail", false},
    {InputId::TwoFactorCode, "123456", false},
    {InputId::InstallLocation, "Install location", false},
}};

// What an input reports: Enter (with or without the secondary modifier),
// a text change, focus gained and focus lost.
enum class InputEvent : std::uint8_t { Enter, Changed, Focus, Blur };

// The validity mark of one input, shown as the colour of its hint.
enum class FieldState : std::uint8_t { Untouched, Valid, Invalid };

// The sign-up form's four checks.
struct SignUpChecks {
  bool account_ok = false;
  bool email_ok = false;
  bool password_ok = false;
  bool again_ok = false;
  friend bool operator==(const SignUpChecks&, const SignUpChecks&) = default;
};

// One realm as the window shows and plays it; lives for one frame or one
// press of the go button.
struct RealmCard {
  std::string name;
  std::vector<std::string> characters;  // most recently played first
  std::int32_t id = 0;
  proto::ListingStatus status = proto::ListingStatus::Online;
  bool selected = false;
  friend bool operator==(const RealmCard&, const RealmCard&) = default;
};

// Everything the window shows. Read and written on the UI thread only; the
// one part shared with other threads is `progress`, which install workers
// add to while the ticker and the drawing read it.
struct LauncherState {
  std::optional<HeldSession> session;  // kept in memory only
  MessageKind message_kind = MessageKind::Plain;
  std::string message_title;  // Success only: "Account made", "Password changed"
  std::string message_text;   // "": no message
  std::optional<KickNotice> notice;
  Settings settings;
  std::vector<RealmRow> realm_rows;  // as the last check delivered them
  ServiceStatus login_status;
  ServiceStatus realm_manager_status;
  std::optional<config::ValidConfig> config;
  std::optional<launcher::TwoFactorChallenge> two_factor;
  std::optional<proto::Versions> versions;            // none: not fetched yet
  std::optional<std::filesystem::path> new_launcher;  // a self-update put it in place
  SpeedMeter speed;
  std::optional<std::string> realm_list_error;
  std::optional<std::string> versions_error;
  std::shared_ptr<launcher::ProgressState> progress = std::make_shared<launcher::ProgressState>();
  std::uint32_t installed_version = 0;  // 0: not installed or not read yet
  // What Play would refuse in the install folder (its game files cannot be
  // written), as the last check or install there found it: Home says it in
  // place of "Ready to play.".
  std::optional<std::string> start_refusal;
  bool code_sent = false;          // the reset page shows its second step
  bool realms_loaded = false;      // a check delivered a realm list at least once
  bool show_field_errors = false;  // failed field checks show even in untouched fields
  bool recheck_due = false;        // the next idle render starts a check
  bool check_requested = false;    // the user asked: report an up-to-date install
  bool proton_prompt = false;
  LauncherPage page = LauncherPage::SignIn;
  BusyState busy = BusyState::Idle;
};

}  // namespace orvo::window
