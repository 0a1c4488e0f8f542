#include "toml_scan.h"

#include "text_position.h"

namespace orvo::config::detail {

namespace {

class Scanner {
public:
  explicit Scanner(std::string_view text) : text_(text), at_(bom_length(text)) {}

  ScanResult run() {
    while (at_ < text_.size() && !result_.dot_over_budget) {
      const char c = text_[at_];
      if (c == '#') {
        skip_comment();
      } else if (c == '"' || c == '\'') {
        skip_string(c);
      } else {
        note_plain(c);
        ++at_;
      }
    }
    return result_;
  }

private:
  bool at_triple(char quote) const { return text_.substr(at_, 3) == std::string(3, quote); }

  void skip_comment() {
    const auto newline = text_.find('\n', at_);
    at_ = newline == std::string_view::npos ? text_.size() : newline;
  }

  void skip_string(char quote) {
    const bool escapes = quote == '"';
    if (at_triple(quote)) {
      at_ += 3;
      skip_multi_line(quote, escapes);
    } else {
      ++at_;
      skip_single_line(quote, escapes);
    }
  }

  void skip_single_line(char quote, bool escapes) {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\n') {
        return;
      }
      ++at_;
      if (c == quote) {
        return;
      }
      if (escapes && c == '\\' && at_ < text_.size() && text_[at_] != '\n') {
        ++at_;
      }
    }
  }

  void skip_multi_line(char quote, bool escapes) {
    while (at_ < text_.size()) {
      if (at_triple(quote)) {
        at_ += 3;
        // Up to two more quotes belong to the content: """a"""" is `a"`.
        for (int extra = 0; extra < 2 && at_ < text_.size() && text_[at_] == quote; ++extra) {
          ++at_;
        }
        return;
      }
      const char c = text_[at_++];
      if (escapes && c == '\\' && at_ < text_.size()) {
        ++at_;
      }
    }
  }

  void note_plain(char c) {
    if (c == '.' && ++dots_ > max_dots) {
      result_.dot_over_budget = at_;
    } else if (static_cast<unsigned char>(c) > 0x7F && !result_.non_ascii) {
      result_.non_ascii = at_;
    }
  }

  std::string_view text_;
  std::size_t at_;
  std::size_t dots_ = 0;
  ScanResult result_;
};

}  // namespace

ScanResult scan_toml(std::string_view text) { return Scanner(text).run(); }

}  // namespace orvo::config::detail
