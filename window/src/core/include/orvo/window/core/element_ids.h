#pragma once
// The ids of the window's elements, each spelled here once. An id is the
// widget's objectName, which the style sheet and the tests find it by; a
// control hands its id to Launcher::click. A view and a core that spelled an
// id each on their own would still compile after a rename on one side, and
// the button would do nothing.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvo::window::element_id {

// The controls Launcher::click acts on.
inline constexpr char sign_in[] = "sign-in";
inline constexpr char to_reset[] = "to-reset";
inline constexpr char to_sign_up[] = "to-sign-up";
// The two-factor page's Enter and the reset page's "Mail me a code".
inline constexpr char send_code[] = "send-code";
inline constexpr char trust_device[] = "trust-device";
inline constexpr char code_to_sign_in[] = "code-to-sign-in";
inline constexpr char reset_to_sign_in[] = "reset-to-sign-in";
inline constexpr char sign_up[] = "sign-up";
inline constexpr char to_sign_in[] = "to-sign-in";
inline constexpr char resend[] = "resend";
inline constexpr char set_password[] = "set-password";
// The header's button on Home; on the settings page it is `home`.
inline constexpr char settings[] = "settings";
inline constexpr char home[] = "home";
inline constexpr char sign_out[] = "sign-out";
inline constexpr char browse[] = "browse";
inline constexpr char repair[] = "repair";
inline constexpr char look[] = "look";
inline constexpr char realms_retry[] = "realms-retry";
inline constexpr char check_updates[] = "check-updates";
inline constexpr char go[] = "go";
inline constexpr char not_now[] = "not-now";
inline constexpr char notice_continue[] = "notice-continue";
inline constexpr char minimize[] = "minimize";
inline constexpr char close[] = "close";

// The ids Launcher::click knows, read from its table of controls: a new
// control adds its id above and its row to that table. Any other id it is
// given it logs as a WARN and drops.
extern const std::span<const std::string_view> clickable;

// A realm card's id. A card's click is Launcher::click_realm with the
// realm's number, not an id to parse.
inline std::string realm_card(std::int32_t realm) { return "realm-" + std::to_string(realm); }

// Elements no click reaches, which the style sheet or the tests find.
inline constexpr char launcher[] = "launcher";  // the view's root
inline constexpr char drag[] = "drag";          // the title bar's drag area
inline constexpr char form_column[] = "form-column";
inline constexpr char system_status[] = "system-status";
inline constexpr char status_tip[] = "status-tip";
inline constexpr char header_account[] = "header-account";
inline constexpr char realm_column[] = "realm-column";
inline constexpr char patch_notes[] = "patch-notes";
// The settings page's panel shares the id of the Home header's button that
// opens it: the two are never shown at once (on the settings page the header
// holds `home`), and no click reaches the panel.
inline constexpr const char (&settings_panel)[sizeof(settings)] = settings;
inline constexpr char notice[] = "notice";
inline constexpr char notice_card[] = "notice-card";
inline constexpr char folder_picker[] = "folder-picker";

}  // namespace orvo::window::element_id
