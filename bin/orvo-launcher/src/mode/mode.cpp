/*
 * Chooses the window or the command line from the arguments. The kick word is matched by folding
 * only A-Z, so "KICK" and "Kick" match but a non-ASCII look-alike does not.
 */
#include "orvo/app/mode/mode.h"

#include <string_view>

#include "orvo/base/utf8.h"

namespace orvo::app {
namespace {

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_kick_word(std::string_view word) {
  constexpr std::string_view kick = "kick";
  if (word.size() != kick.size()) return false;
  for (std::size_t i = 0; i < kick.size(); ++i) {
    if (fold_ascii(word[i]) != kick[i]) return false;
  }
  return true;
}

}  // namespace

Mode choose_mode(std::span<const std::string> args) {
  if (args.empty()) return WindowStart{};
  if (args.size() >= 2 && is_kick_word(args[0])) {
    return WindowStart{launcher::parse_kick_reason(base::repair_utf8(args[1]))};
  }
  return CommandLine{};
}

}  // namespace orvo::app
