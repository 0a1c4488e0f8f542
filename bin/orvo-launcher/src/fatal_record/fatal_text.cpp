#include "orvo/app/fatal_record/fatal_text.h"

#include "orvo/base/utf8.h"
#include "orvo/log/terminal_text.h"

namespace orvo::app {
namespace {

bool ends_a_run(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The byte offset after the code point at `at` (an ill-formed byte counts
// as one).
std::size_t after_code_point(std::string_view text, std::size_t at) {
  const auto cp = base::decode_code_point(text.substr(at));
  return at + (cp ? cp->length : 1);
}

// The byte length of the longest head of `run` that may stand as one
// piece; at least its first code point, so a break always moves on.
std::size_t longest_piece(std::string_view run, const RunFits& fits) {
  std::size_t piece = after_code_point(run, 0);
  for (std::size_t count = 1; piece < run.size() && count < box_run_limit; ++count) {
    const std::size_t longer = after_code_point(run, piece);
    if (!fits(run.substr(0, longer))) break;
    piece = longer;
  }
  return piece;
}

void append_broken_run(std::string& out, std::string_view run, const RunFits& fits) {
  for (;;) {
    const std::size_t piece = longest_piece(run, fits);
    out.append(run.substr(0, piece));
    run.remove_prefix(piece);
    if (run.empty()) return;
    out += '\n';
  }
}

}  // namespace

std::string fatal_log_text(std::string_view message) {
  std::string out;
  log::append_terminal_safe(out, message);
  return out;
}

std::string break_long_runs(std::string_view text, const RunFits& fits) {
  std::string out;
  while (!text.empty()) {
    if (ends_a_run(text.front())) {
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    std::size_t end = 0;
    while (end < text.size() && !ends_a_run(text[end])) ++end;
    append_broken_run(out, text.substr(0, end), fits);
    text.remove_prefix(end);
  }
  return out;
}

}  // namespace orvo::app
