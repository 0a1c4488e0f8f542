/*
 * Validates what the user typed into the account forms before any job runs: account names, emails,
 * passwords, the repeated password, reset codes and two-factor codes. Names, emails and codes are
 * trimmed of white space first, while passwords are taken exactly as typed. failed_names_text
 * turns a SignUpChecks into the list of failed fields that the sign-up message shows.
 */
#include "orvo/window/core/account_checks.h"

#include <array>
#include <vector>

#include "orvo/base/utf8.h"
#include "orvo/launcher/account/two_factor.h"

namespace orvo::window {
namespace {

// Only ASCII letters, digits, '-' and '_' pass, so any byte of a multi-byte UTF-8 character fails
// the name.
bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Ill-formed bytes are not white space; the email check refuses nothing for them.
bool holds_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto decoded = base::decode_code_point(text);
    // Skips one byte at a time until decoding succeeds again.
    if (!decoded) {
      text.remove_prefix(1);
      continue;
    }
    if (base::is_white_space(decoded->value)) return true;
    text.remove_prefix(decoded->length);
  }
  return false;
}

// Needs at least one dot and no empty label. For "a.", the first label "a" ends at 1; then start
// is 2, no dot remains, end is 2, and end == start gives false. "x.org" passes; ".org" and "a..b"
// fail.
bool domain_ok(std::string_view domain) {
  if (domain.find('.') == std::string_view::npos) return false;
  for (std::size_t start = 0;;) {
    const std::size_t dot = domain.find('.', start);
    const std::size_t end = dot == std::string_view::npos ? domain.size() : dot;
    if (end == start) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

bool account_name_ok(std::string_view typed) {
  const std::string_view name = base::trim_white_space(typed);
  // Counted in bytes after trimming, so "  ab_c " counts as 4 and passes.
  if (name.size() < 3 || name.size() > 24) return false;
  for (const char c : name) {
    if (!is_name_byte(c)) return false;
  }
  return true;
}

bool email_ok(std::string_view typed) {
  const std::string_view email = base::trim_white_space(typed);
  const std::size_t at = email.find('@');
  // at == 0 rejects an empty part before the '@'.
  if (at == std::string_view::npos || at == 0) return false;
  // Runs on the trimmed text, so only inner white space fails.
  if (holds_white_space(email)) return false;
  return domain_ok(email.substr(at + 1));
}

bool password_ok(std::string_view password) {
  // Counted in code points, not bytes, and without trimming: eight two-byte characters are 16
  // bytes but count 8.
  const std::size_t count = base::code_point_count(password);
  return count >= 8 && count <= 128;
}

// An empty repeat always fails, even when the password is empty as well.
bool again_ok(std::string_view again, std::string_view password) { return !again.empty() && again == password; }

bool reset_code_ok(std::string_view typed) { return base::trim_white_space(typed).size() == 8; }

bool two_factor_code_ok(std::string_view typed) {
  return launcher::normalize_recovery_code(base::trim_white_space(typed)).has_value();
}

std::string failed_names_text(const SignUpChecks& checks) {
  const std::array<std::pair<bool, std::string_view>, 4> table{{
      {checks.account_ok, "the account name"},
      {checks.email_ok, "the email"},
      {checks.password_ok, "the password"},
      {checks.again_ok, "the password again"},
  }};
  std::vector<std::string_view> failed;
  for (const auto& [ok, name] : table) {
    if (!ok) failed.push_back(name);
  }
  std::string text;
  for (std::size_t i = 0; i < failed.size(); ++i) {
    // Joins the failed names with ", " and puts " and " before the last one. Three failures give
    // "the account name, the email and the password"; none gives an empty text.
    if (i > 0) text += i + 1 == failed.size() ? " and " : ", ";
    text += failed[i];
  }
  return text;
}

}  // namespace orvo::window
