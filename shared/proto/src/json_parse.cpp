/*
 * Builds a JsonValue tree in which every value knows its byte offset, by driving the nlohmann SAX
 * parser over the body through an iterator that counts the bytes the library takes. parse_checked
 * first refuses a byte-order mark and cuts the body at its first NUL. parse_bytes then runs the
 * library with TreeBuilder, which finds each token's start from the counter and the text, and
 * turns the library's exceptions into one-line messages with an offset. parse_document turns that
 * offset into a line and column.
 */
#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvo/base/utf8.h"
#include "orvo/proto/json_read.h"

namespace orvo::proto {
namespace {

// open() checks this before pushing, so at most 127 containers can be open at once and the 128th
// is refused.
constexpr std::size_t max_depth = 127;

// Walks the body for the library and counts the bytes it has taken, since
// SAX events carry no position.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, std::size_t* taken) : at_{at}, taken_{taken} {}

  reference operator*() const { return *at_; }
  // Each byte the library reads, including any byte it reads ahead, adds one to the shared
  // counter, so during an event *taken_ is the number of bytes read so far.
  CountingIterator& operator++() {
    ++at_;
    ++*taken_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Only the position is compared, so the end iterator that shares the counter matches once the
  // library reaches the body's end.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  std::size_t* taken_ = nullptr;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The library's token names, the only texts that may follow "; expected ".
constexpr std::array<std::string_view, 12> token_names{
    "true literal", "false literal", "null literal", "string literal",        "number literal", "'['", "'{'", "']'",
    "'}'",          "':'",           "','",          "'[', '{', or a literal"};

// Only a tail naming one of the library's tokens or end of input is kept; for any other text after
// "; expected " the result is empty.
std::string expected_tail(std::string_view what) {
  for (std::string_view name : token_names) {
    std::string tail = "; expected " + std::string(name);
    if (ends_with(what, tail)) return tail;
  }
  if (ends_with(what, "; expected end of input")) return "; expected end of input";
  return {};
}

// Keeps the library's reason (and what it expected) but never the excerpt
// of the body it quotes, which may hold any bytes.
std::string library_reason(const nlohmann::detail::exception& ex) {
  // Exception id 406 gets "number overflow" without its text being looked at.
  if (ex.id == 406) return "number overflow";
  std::string_view what = ex.what();
  auto dash = what.find(" - ");
  if (dash == std::string_view::npos) return "syntax error";
  // The reason is the text after the first " - ". The excerpt from "; last read: '" onwards is cut
  // off, and the matched expected tail is appended again. A message with no " - " becomes just
  // "syntax error".
  std::string_view rest = what.substr(dash + 3);
  auto last_read = rest.find("; last read: '");
  if (last_read == std::string_view::npos) return std::string(rest);
  return std::string(rest.substr(0, last_read)) + expected_tail(what);
}

// One line of valid UTF-8, whatever went in.
std::string one_line(std::string_view text) {
  // Library text can hold any bytes, so it is made valid UTF-8 first and then every control byte
  // and DEL becomes a space.
  std::string out = base::repair_utf8(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return out;
}

struct Failure {
  std::string message;
  std::size_t offset;
};

class TreeBuilder {
 public:
  // taken points at parse_bytes' counter, which the CountingIterators raise; the builder only
  // reads it.
  explicit TreeBuilder(std::string_view body, const std::size_t* taken) : body_{body}, taken_{taken} {}

  // For literals and strings the library has read exactly to the token's last byte when the event
  // arrives, so *taken_ is the token's end.
  bool null() { return scalar(JsonValue::null(start_of_token()), *taken_); }
  bool boolean(bool value) { return scalar(JsonValue::boolean(value, start_of_token()), *taken_); }
  bool number_integer(std::int64_t value) {
    std::size_t start = start_of_token();
    return scalar(JsonValue::signed_integer(value, start), end_of_number(start));
  }
  bool number_unsigned(std::uint64_t value) {
    std::size_t start = start_of_token();
    return scalar(JsonValue::unsigned_integer(value, start), end_of_number(start));
  }
  bool number_float(double, const std::string& text) {
    std::size_t start = start_of_token();
    return scalar(JsonValue::floating(text, start), end_of_number(start));
  }
  bool string(std::string& text) { return scalar(JsonValue::string(text, start_of_token()), *taken_); }
  // Returning false stops the parse without setting failure_, so parse_bytes reports a plain
  // syntax error at the bytes taken.
  bool binary(nlohmann::json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& text) {
    // The key's own offset is kept for duplicate-field messages. last_end_ comes from the counter
    // so that start_of_token can skip the ':' that follows.
    key_offset_ = start_of_token();
    last_end_ = *taken_;
    key_ = std::move(text);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // A root that is already built means a complete value was followed by more than white space.
    // For "1 x", last_end_ is 1 and the fault points at 2.
    if (root_) {
      std::size_t at = last_end_;
      while (at < body_.size() && is_json_space(body_[at])) ++at;
      failure_ = Failure{"trailing characters", at};
      return false;
    }
    bool in_token = std::string_view(ex.what()).find("; last read: '") != std::string_view::npos;
    // Inside a token, the byte before the library's position is the last byte it read. Otherwise,
    // and for number overflow, the fault points at the token's start. The offset is clamped to the
    // body size.
    std::size_t at = in_token && ex.id != 406 ? (position > 0 ? position - 1 : 0) : start_of_token();
    failure_ = Failure{one_line("malformed JSON: " + library_reason(ex)), std::min(at, body_.size())};
    return false;
  }

  std::optional<Failure>& failure() { return failure_; }
  std::optional<JsonValue>& root() { return root_; }

 private:
  // Between two tokens stand only white space and one separator.
  std::size_t start_of_token() const {
    // This depends on last_end_ being exact. After the key in {"a" : 1}, last_end_ is 4, and
    // skipping " : " lands on 7, the 1.
    std::size_t at = last_end_;
    while (at < body_.size() && (is_json_space(body_[at]) || body_[at] == ',' || body_[at] == ':')) ++at;
    return at;
  }

  // The library reads one byte past a number, so its end comes from the
  // text, by the grammar the library has just accepted: "01" is two tokens.
  std::size_t end_of_number(std::size_t start) const {
    // "-0.5e+3]" traced from 0: the '-' gives 1, the '0' gives 2, ".5" gives 4, "e+3" gives 7, the
    // ']'. In "01" the leading zero ends the number at 1.
    std::size_t at = start;
    auto digits = [&] {
      while (at < body_.size() && is_digit(body_[at])) ++at;
    };
    if (at < body_.size() && body_[at] == '-') ++at;
    if (at < body_.size() && body_[at] == '0') {
      ++at;
    } else {
      digits();
    }
    // A '.' belongs to the number only when a digit follows it.
    if (at + 1 < body_.size() && body_[at] == '.' && is_digit(body_[at + 1])) {
      ++at;
      digits();
    }
    if (at < body_.size() && (body_[at] == 'e' || body_[at] == 'E')) {
      ++at;
      if (at < body_.size() && (body_[at] == '+' || body_[at] == '-')) ++at;
      digits();
    }
    return at;
  }

  bool scalar(JsonValue value, std::size_t end) {
    last_end_ = end;
    place(std::move(value));
    return true;
  }

  void place(JsonValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return;
    }
    JsonValue& parent = open_.back();
    if (parent.kind() == JsonKind::Object) {
      // The member takes the pending key and its offset; clearing the key leaves nothing for a
      // later value to reuse.
      parent.push_member(key_, key_offset_, std::move(value));
      key_.clear();
    } else {
      parent.push_element(std::move(value));
    }
  }

  bool open(bool is_object) {
    std::size_t start = start_of_token();
    last_end_ = start + 1;
    // The check comes before the push, so the refused container's own bracket offset is the
    // fault's offset.
    if (open_.size() >= max_depth) {
      failure_ = Failure{"malformed JSON: nested deeper than 127 levels", start};
      return false;
    }
    // The key of the member being opened waits with its container.
    keys_.emplace_back(std::move(key_), key_offset_);
    key_.clear();
    open_.push_back(is_object ? JsonValue::object(start) : JsonValue::array(start));
    return true;
  }

  bool close() {
    std::size_t start = start_of_token();
    last_end_ = start + 1;
    JsonValue done = std::move(open_.back());
    open_.pop_back();
    // The closing bracket's offset becomes the end offset, where missing-field and length faults
    // point.
    done.set_end_offset(start);
    // Small containers, the members of the services' records, are by far
    // the most; trimming a big one would only raise the peak.
    if (done.size() <= 64) done.shrink();
    // Restoring the key saved at open lets place() file the finished container under its own key
    // in the parent object.
    key_ = std::move(keys_.back().first);
    key_offset_ = keys_.back().second;
    keys_.pop_back();
    place(std::move(done));
    return true;
  }

  std::string_view body_;
  const std::size_t* taken_;
  std::size_t last_end_ = 0;
  std::string key_;
  std::size_t key_offset_ = 0;
  std::vector<JsonValue> open_;
  std::vector<std::pair<std::string, std::size_t>> keys_;
  std::optional<JsonValue> root_;
  std::optional<Failure> failure_;
};

std::expected<JsonValue, Failure> parse_bytes(std::string_view body) {
  std::size_t taken = 0;
  TreeBuilder builder(body, &taken);
  // The iterators bound the bytes at both ends, so no NUL is looked for.
  // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
  CountingIterator first(body.data(), &taken);
  CountingIterator last(body.data() + body.size(), &taken);
  // The final true is the library's strict flag, so input after the first value is a parse error,
  // which parse_error reports as trailing characters.
  bool parsed = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
  // A failure the builder recorded comes before the library's result. A stop with no recorded
  // failure, or no root, becomes a generic syntax error at the bytes taken.
  if (builder.failure()) return std::unexpected(std::move(*builder.failure()));
  if (!parsed || !builder.root()) return std::unexpected(Failure{"malformed JSON: syntax error", taken});
  return std::move(*builder.root());
}

std::expected<JsonValue, Failure> parse_checked(std::string_view body) {
  // The library would skip a byte-order mark; a body must not begin with one.
  if (body.starts_with("\xEF\xBB\xBF")) return std::unexpected(Failure{"malformed JSON: byte-order mark", 0});
  auto nul = body.find('\0');
  // The library sees only the bytes before the first NUL. If those parse, the fault is trailing
  // characters at the NUL; if not, their own fault is returned.
  if (nul == std::string_view::npos) return parse_bytes(body);
  auto before = parse_bytes(body.substr(0, nul));
  if (before) return std::unexpected(Failure{"trailing characters", nul});
  return before;
}

}  // namespace

std::string describe_read_error(const ReadError& error) {
  if (!error.at) return error.message;
  return error.message + " at line " + std::to_string(error.at->line) + " column " + std::to_string(error.at->column);
}

Position position_at(std::string_view body, std::size_t offset) {
  std::string_view before = body.substr(0, std::min(offset, body.size()));
  auto line_start = before.rfind('\n');
  std::size_t lines = 1;
  for (char c : before) lines += c == '\n' ? 1 : 0;
  std::string_view line = line_start == std::string_view::npos ? before : before.substr(line_start + 1);
  return Position{lines, base::code_point_count(line) + 1};
}

std::expected<JsonValue, ReadError> parse_document(std::string_view body) {
  auto value = parse_checked(body);
  if (!value)
    return std::unexpected(ReadError{std::move(value.error().message), position_at(body, value.error().offset)});
  return std::move(*value);
}

std::expected<JsonValue, ReadError> parse_json_value(std::string_view body) {
  auto value = parse_document(body);
  // Only this entry point calls collapse_duplicates; parse_document returns the tree as parsed.
  if (value) value->collapse_duplicates();
  return value;
}

}  // namespace orvo::proto
