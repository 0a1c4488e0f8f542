#include "toml_scan.h"

#include "text_position.h"

#include <algorithm>

namespace orvo::config::detail {

namespace {

bool at_triple(std::string_view text, std::size_t at, char quote) {
  return text.substr(at, 3) == std::string_view(quote == '"' ? R"(""")" : "'''");
}

// Past a single-line string whose opening quote is before `at`; it ends at
// its closing quote or before its line's end.
std::size_t skip_single_line(std::string_view text, std::size_t at, char quote) {
  const bool escapes = quote == '"';
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\n') {
      return at;
    }
    ++at;
    if (c == quote) {
      return at;
    }
    if (escapes && c == '\\' && at < text.size() && text[at] != '\n') {
      ++at;
    }
  }
  return at;
}

// Past a multi-line string whose opening quotes are before `at`.
std::size_t skip_multi_line(std::string_view text, std::size_t at, char quote) {
  const bool escapes = quote == '"';
  while (at < text.size()) {
    if (at_triple(text, at, quote)) {
      at += 3;
      // Up to two more quotes belong to the content: """a"""" is `a"`.
      for (int extra = 0; extra < 2 && at < text.size() && text[at] == quote; ++extra) {
        ++at;
      }
      return at;
    }
    const char c = text[at++];
    if (escapes && c == '\\' && at < text.size()) {
      ++at;
    }
  }
  return at;
}

// Past the string that starts at `at` (text[at] is a quote).
std::size_t skip_string(std::string_view text, std::size_t at) {
  const char quote = text[at];
  return at_triple(text, at, quote) ? skip_multi_line(text, at + 3, quote) : skip_single_line(text, at + 1, quote);
}

std::size_t skip_comment(std::string_view text, std::size_t at) {
  const auto newline = text.find('\n', at);
  return newline == std::string_view::npos ? text.size() : newline;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A lexer for texts that the parser has accepted: it finds every bare key,
// also those that name an existing table again (`a.b = 1` after `a.c = 2`),
// which the parsed tree records only once. On anything it does not expect it
// gives up quietly; the parser has the last word on syntax.
class KeyLexer {
 public:
  explicit KeyLexer(std::string_view text) : text_(text), at_(bom_length(text)) {}

  BareKeyScan run() {
    while (!done()) {
      skip_blank();
      if (at_ >= text_.size()) {
        break;
      }
      if (peek() == '[') {
        header();
      } else {
        key_value();
      }
      end_of_line();
    }
    return {bad_, !gave_up_};
  }

 private:
  bool done() const { return at_ >= text_.size() || gave_up_ || bad_; }
  char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
  void give_up() { gave_up_ = true; }

  void skip_space() {
    while (peek() == ' ' || peek() == '\t') {
      ++at_;
    }
  }

  // White space, line breaks and comments.
  void skip_blank() {
    while (at_ < text_.size()) {
      skip_space();
      if (peek() == '#') {
        at_ = skip_comment(text_, at_);
      } else if (peek() == '\n' || peek() == '\r') {
        ++at_;
      } else {
        return;
      }
    }
  }

  void end_of_line() {
    skip_space();
    if (peek() == '#') {
      at_ = skip_comment(text_, at_);
    }
    if (at_ < text_.size() && peek() != '\n' && peek() != '\r') {
      give_up();
    }
  }

  void header() {
    at_ += peek(1) == '[' ? 2 : 1;
    skip_space();
    key();
    skip_space();
    while (peek() == ']') {
      ++at_;
    }
  }

  void key() {
    simple_key();
    skip_space();
    while (!done() && peek() == '.') {
      ++at_;
      skip_space();
      simple_key();
      skip_space();
    }
  }

  void simple_key() {
    if (peek() == '"' || peek() == '\'') {
      at_ = skip_string(text_, at_);
      return;
    }
    const std::size_t start = at_;
    while (at_ < text_.size() && !is_key_end(peek())) {
      ++at_;
    }
    if (at_ == start) {
      give_up();
    } else if (!std::all_of(text_.begin() + static_cast<std::ptrdiff_t>(start),
                            text_.begin() + static_cast<std::ptrdiff_t>(at_), is_bare_key_byte)) {
      bad_ = std::pair{start, at_};
    }
  }

  static bool is_key_end(char c) {
    return c == ' ' || c == '\t' || c == '.' || c == '=' || c == ']' || c == '[' || c == '\n' || c == '\r' ||
           c == '#' || c == ',' || c == '{' || c == '}' || c == '"' || c == '\'';
  }

  void key_value() {
    key();
    skip_space();
    if (done() || peek() != '=') {
      give_up();
      return;
    }
    ++at_;
    skip_space();
    value();
  }

  void value() {
    const char c = peek();
    if (c == '"' || c == '\'') {
      at_ = skip_string(text_, at_);
    } else if (c == '[') {
      ++at_;
      items(']', &KeyLexer::value);
    } else if (c == '{') {
      ++at_;
      items('}', &KeyLexer::key_value);
    } else {
      scalar();
    }
  }

  // Elements up to `close`, separated by commas; blank lines, comments and a
  // trailing comma allowed.
  void items(char close, void (KeyLexer::*item)()) {
    while (!done()) {
      skip_blank();
      if (peek() == close) {
        ++at_;
        return;
      }
      (this->*item)();
      skip_blank();
      if (peek() == ',') {
        ++at_;
      } else if (peek() == close) {
        ++at_;
        return;
      } else {
        give_up();
      }
    }
  }

  void scalar() {
    const std::size_t start = at_;
    while (at_ < text_.size() && !is_scalar_end(peek())) {
      ++at_;
      // A date, a space and a time form one date-time.
      if (at_ - start == 10 && text_[start + 4] == '-' && text_[start + 7] == '-' && peek() == ' ' &&
          is_digit(peek(1))) {
        ++at_;
      }
    }
    if (at_ == start) {
      give_up();
    }
  }

  static bool is_scalar_end(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == ']' || c == '}' || c == '#' || c == '\n' || c == '\r';
  }

  std::string_view text_;
  std::size_t at_;
  bool gave_up_ = false;
  std::optional<std::pair<std::size_t, std::size_t>> bad_;
};

}  // namespace

ScanResult scan_toml(std::string_view text) {
  ScanResult result;
  std::size_t dots = 0;
  std::size_t at = bom_length(text);
  while (at < text.size() && !result.dot_over_budget) {
    const char c = text[at];
    if (c == '#') {
      at = skip_comment(text, at);
      continue;
    }
    if (c == '"' || c == '\'') {
      at = skip_string(text, at);
      continue;
    }
    if (c == '.' && ++dots > max_dots) {
      result.dot_over_budget = at;
    } else if (static_cast<unsigned char>(c) > 0x7F && !result.non_ascii) {
      result.non_ascii = at;
    }
    ++at;
  }
  return result;
}

BareKeyScan first_bad_bare_key(std::string_view text) { return KeyLexer(text).run(); }

}  // namespace orvo::config::detail
