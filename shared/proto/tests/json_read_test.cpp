/*
 * Tests the JSON layer. parse_document keeps every member in text order with byte offsets, while
 * parse_json_value collapses duplicate keys. The tests also cover the exact text and line/column
 * position of parse faults, the nesting limit, and position_at's counting. A table-driven suite
 * pairs malformed bodies with their expected messages.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "orvo/proto/json_read.h"
#include "orvo/proto/patch_lists.h"

namespace orvo::proto {
namespace {

using namespace std::string_literals;

// Gives "(parsed)" on success, so a body that should fail but parses shows up as a mismatch in the
// message.
std::string error_of(std::string_view body) {
  auto value = parse_document(body);
  return value ? "(parsed)" : describe_read_error(value.error());
}

// Offsets are 0-based byte indices into the text: 1 is the '{', 37 the closing '}', 2 the first
// key's opening quote, 7 its value, 22 the null and 34 the quote before "x". find returns the
// first "b", which is 1.
TEST(JsonDocument, KeepsEveryMemberInTextOrderWithOffsets) {
  auto value = parse_document(R"( {"b": 1, "a": [true, null], "b": "x"} )");
  ASSERT_TRUE(value) << describe_read_error(value.error());
  ASSERT_EQ(value->kind(), JsonKind::Object);
  EXPECT_EQ(value->offset(), 1u);
  EXPECT_EQ(value->end_offset(), 37u);
  ASSERT_EQ(value->size(), 3u);
  EXPECT_EQ(value->member(0).key, "b");
  EXPECT_EQ(value->member(0).key_offset, 2u);
  EXPECT_EQ(value->member(0).value.offset(), 7u);
  EXPECT_EQ(value->member(1).key, "a");
  const JsonValue& list = value->member(1).value;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list.element(0).is_true());
  EXPECT_EQ(list.element(1).kind(), JsonKind::Null);
  EXPECT_EQ(list.element(1).offset(), 22u);
  EXPECT_EQ(value->member(2).value.text(), "x");
  EXPECT_EQ(value->member(2).value.offset(), 34u);
  EXPECT_EQ(value->find("b")->as_unsigned(), 1u);
}

// -0 is Signed zero, and 18446744073709551616 exceeds 64 bits, so it becomes a Float that keeps
// its text.
TEST(JsonDocument, ClassifiesNumbersAsWritten) {
  auto value = parse_document("[0, -0, -5, 18446744073709551615, 18446744073709551616, 3600.0, 1e3]");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->element(0).kind(), JsonKind::Unsigned);
  EXPECT_EQ(value->element(1).kind(), JsonKind::Signed);
  EXPECT_EQ(value->element(1).as_signed(), 0);
  EXPECT_EQ(value->element(2).as_signed(), -5);
  EXPECT_EQ(value->element(3).as_unsigned(), 18446744073709551615u);
  EXPECT_EQ(value->element(4).kind(), JsonKind::Float);
  EXPECT_EQ(value->element(4).text(), "18446744073709551616");
  EXPECT_EQ(value->element(5).text(), "3600.0");
  EXPECT_EQ(value->element(6).text(), "1e3");
  EXPECT_EQ(value->element(6).offset(), 64u);
}

TEST(JsonDocument, DecodesEscapesInKeysAndStrings) {
  auto value = parse_document(R"({"\u0074oken": "a\nb\u00e9"})");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->member(0).key, "token");
  EXPECT_EQ(value->member(0).value.text(), "a\nb\xC3\xA9");
}

TEST(JsonDocument, CopiesAreDeepAndMovesLeaveNull) {
  auto value = parse_document(R"({"a": [1, {"b": "c"}]})");
  ASSERT_TRUE(value);
  JsonValue copy = *value;
  // The move leaves *value Null, while copy still holds its own subtree.
  JsonValue moved = std::move(*value);
  EXPECT_EQ(value->kind(), JsonKind::Null);
  EXPECT_EQ(copy.find("a")->element(1).find("b")->text(), "c");
  EXPECT_EQ(moved.find("a")->element(1).find("b")->text(), "c");
  // Copy assignment from moved must leave both intact.
  copy = moved;
  EXPECT_EQ(copy.find("a")->size(), 2u);
}

struct DocumentFault {
  std::string body;
  std::string message;
};

// Test names print only the body, so a failing row shows its input.
void PrintTo(const DocumentFault& row, std::ostream* out) { *out << ::testing::PrintToString(row.body); }

class DocumentFaults : public ::testing::TestWithParam<DocumentFault> {};

TEST_P(DocumentFaults, AreRefusedWithTheirPlace) { EXPECT_EQ(error_of(GetParam().body), GetParam().message); }

INSTANTIATE_TEST_SUITE_P(
    Table, DocumentFaults,
    ::testing::Values(
        DocumentFault{"",
                      "malformed JSON: unexpected end of input; expected '[', '{', or a literal at line 1 column 1"},
        DocumentFault{"{} x", "trailing characters at line 1 column 4"},
        DocumentFault{"[1]\n\n  [2]", "trailing characters at line 3 column 3"},
        DocumentFault{"01", "trailing characters at line 1 column 2"},
        DocumentFault{"-1.5e+3.", "trailing characters at line 1 column 8"},
        DocumentFault{"\xEF\xBB\xBF{}", "malformed JSON: byte-order mark at line 1 column 1"},
        DocumentFault{"{\"a\":1}\0xyz"s, "trailing characters at line 1 column 8"},
        DocumentFault{"123\0"s, "trailing characters at line 1 column 4"},
        DocumentFault{"[\"a\0b\"]"s, "malformed JSON: invalid string: missing closing quote at line 1 column 4"},
        DocumentFault{"[1 2]", "malformed JSON: unexpected number literal; expected ']' at line 1 column 4"},
        DocumentFault{"{\"a\" 1}", "malformed JSON: unexpected number literal; expected ':' at line 1 column 6"},
        DocumentFault{"[tru]", "malformed JSON: invalid literal at line 1 column 5"},
        DocumentFault{"[1,]", "malformed JSON: unexpected ']'; expected '[', '{', or a literal at line 1 column 4"},
        DocumentFault{"[1e400]", "malformed JSON: number overflow at line 1 column 2"},
        DocumentFault{"[\"\xC3\xA9\xFF\"]", "malformed JSON: invalid string: ill-formed UTF-8 byte at line 1 column 4"},
        DocumentFault{"/* c */ {}", "malformed JSON: invalid literal at line 1 column 1"},
        DocumentFault{"\n  \"\xC3\xA9\xC3\xA9\" x", "trailing characters at line 2 column 8"}));

TEST(JsonDocument, MessagesNeverCopyBodyBytes) {
  // The library's own text would quote the 0xFF byte and the line break.
  auto value = parse_document("[\"\n\xFF\"]");
  // The body must be refused, and the message must carry none of its bytes.
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message.find('\n'), std::string::npos);
  EXPECT_EQ(value.error().message.find('\xFF'), std::string::npos);
  EXPECT_EQ(value.error().message.find("last read"), std::string::npos);
}

TEST(JsonDocument, NestsAtMost127Levels) {
  // 127 nested arrays parse. The 128th level, the '{' at column 128, is refused, and so is an
  // unclosed run of 100000 brackets at the same place.
  std::string deepest = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_document(deepest));
  std::string deeper = std::string(127, '[') + "{\"a\":1}" + std::string(127, ']');
  EXPECT_EQ(error_of(deeper), "malformed JSON: nested deeper than 127 levels at line 1 column 128");
  EXPECT_EQ(error_of(std::string(100000, '[')), "malformed JSON: nested deeper than 127 levels at line 1 column 128");
}

TEST(JsonDocument, ASyntaxErrorLaterWinsOverAnEarlierTypeError) {
  // "1" is the wrong type for latest, yet the unclosed array later in the body is what gets
  // reported.
  auto versions = read_versions(R"({"latest": "1", "patches": [})");
  ASSERT_FALSE(versions);
  EXPECT_TRUE(versions.error().message.starts_with("malformed JSON: ")) << versions.error().message;
}

// "a" keeps its first key offset 1 but takes the later value 3, and the nested object collapses
// too, to x = 2.
TEST(JsonParsedValue, CollapsesDuplicatesAtFirstPositionWithLastValue) {
  auto value = parse_json_value(R"({"a": 1, "b": {"x": 1, "x": 2}, "a": 3})");
  ASSERT_TRUE(value);
  ASSERT_EQ(value->size(), 2u);
  EXPECT_EQ(value->member(0).key, "a");
  EXPECT_EQ(value->member(0).key_offset, 1u);
  EXPECT_EQ(value->member(0).value.as_unsigned(), 3u);
  const JsonValue* inner = value->find("b");
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(inner->size(), 1u);
  EXPECT_EQ(inner->member(0).value.as_unsigned(), 2u);
}

TEST(JsonParsedValue, TwoFactorIsTrueOnlyForTheLiteral) {
  // Only the literal true counts, the last duplicate wins, and find on an array gives nullptr.
  EXPECT_TRUE(parse_json_value(R"({"two_factor": false, "two_factor": true})")->find("two_factor")->is_true());
  EXPECT_FALSE(parse_json_value(R"({"two_factor": "true"})")->find("two_factor")->is_true());
  EXPECT_FALSE(parse_json_value(R"({"two_factor": 1})")->find("two_factor")->is_true());
  EXPECT_EQ(parse_json_value(R"([{"two_factor": true}])")->find("two_factor"), nullptr);
}

TEST(ReadError, ShowsThePositionOnlyWhenKnown) {
  // The position is appended only when present; fmt formats ReadError the same way as
  // describe_read_error.
  EXPECT_EQ(describe_read_error(ReadError{"missing field `token`", Position{2, 5}}),
            "missing field `token` at line 2 column 5");
  EXPECT_EQ(fmt::format("{}", ReadError{"missing field `token`", std::nullopt}), "missing field `token`");
}

TEST(Position, CountsCodePointsAndLines) {
  EXPECT_EQ(position_at("ab\ncd", 4), (Position{2, 2}));
  EXPECT_EQ(position_at("\xC3\xA9\xC3\xA9x", 4), (Position{1, 3}));
  EXPECT_EQ(position_at("ab", 99), (Position{1, 3}));
}

}  // namespace
}  // namespace orvo::proto
