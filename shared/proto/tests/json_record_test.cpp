/*
 * Tests the JSON layer: reading single values into text, booleans, integers of each width,
 * optionals, lists and records, and the wording of each refusal. Each reader is run through one
 * helper that parses the body first and then folds either failure, or success, into one string, so
 * each table row compares a single value. Records use a two-field spec and may be given as a keyed
 * object or as a positional array. The parser is also checked against every case file of the
 * public JSONTestSuite folder, with the expected outcome taken from each file's name prefix.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "orvo/proto/json_record.h"
#include "orvo/proto/patch_lists.h"
#include "orvo/test/case_name.h"
#include "orvo/test/conformance_suite.h"

namespace orvo::proto {
namespace {

// A record with one field of each kind the kit reads.
struct Inner {
  // Read from key "a" or array position 0.
  std::string a;
  // Read from key "b" or array position 1; when the key is absent it keeps false.
  bool b = false;
};
// The middle value marks a required field: the rows below accept {"a": "x"} without "b" but refuse
// {"b": true} with "missing field `a`", and "b": null is still refused, so optional means absent,
// not null.
constexpr FieldSpec inner_fields[] = {
    {"a", true, into<Inner, &Inner::a, read_text>},
    {"b", false, into<Inner, &Inner::b, read_bool>},
};
// The first name ends type errors ("expected struct Inner") and the second ends length errors
// ("expected struct Inner with 2 elements").
constexpr RecordSpec inner_spec{"struct Inner", "struct Inner with 2 elements", inner_fields};

// A parse failure is prefixed "parse: " so that it cannot be mistaken for a reader's message.
// Every body in the table parses, so no row expects that prefix.
template <auto Reader>
std::string outcome(std::string_view body) {
  auto value = parse_document(body);
  if (!value) return "parse: " + value.error().message;
  auto read = Reader(*value);
  if (!read) return read.error().message;
  return "ok";
}

using Outcome = std::string (*)(std::string_view);

// One row of the table. `read` is an `outcome` instance, so rows of different reader types fit in
// one list.
struct FieldRow {
  const char* kind;
  Outcome read;
  std::string body;
  std::string expected;  // "ok" or the whole message
};

// Gives failure output the kind and the raw body instead of bytes.
void PrintTo(const FieldRow& row, std::ostream* out) { *out << row.kind << " " << row.body; }

class FieldRules : public ::testing::TestWithParam<FieldRow> {};

TEST_P(FieldRules, AcceptOrRefuse) { EXPECT_EQ(GetParam().read(GetParam().body), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, FieldRules,
    ::testing::Values(
        FieldRow{"text", outcome<read_text>, R"("x\u00e9")", "ok"},
        FieldRow{"text", outcome<read_text>, "null", "invalid type: null, expected a string"},
        FieldRow{"text", outcome<read_text>, "5", "invalid type: integer `5`, expected a string"},
        FieldRow{"bool", outcome<read_bool>, "false", "ok"},
        FieldRow{"bool", outcome<read_bool>, R"("true")", R"(invalid type: string "true", expected a boolean)"},
        FieldRow{"u8", outcome<read_u8>, "255", "ok"},
        FieldRow{"u8", outcome<read_u8>, "256", "invalid value: integer `256`, expected u8"},
        FieldRow{"u32", outcome<read_u32>, "4294967295", "ok"},
        FieldRow{"u32", outcome<read_u32>, "4294967296", "invalid value: integer `4294967296`, expected u32"},
        FieldRow{"u64", outcome<read_u64>, "18446744073709551615", "ok"},
        FieldRow{"u64", outcome<read_u64>, "-0", "ok"},
        FieldRow{"u64", outcome<read_u64>, "-1", "invalid value: integer `-1`, expected u64"},
        FieldRow{"u64", outcome<read_u64>, "3600.0", "invalid type: floating point `3600.0`, expected u64"},
        FieldRow{"u64", outcome<read_u64>, "1e2", "invalid type: floating point `1e2`, expected u64"},
        FieldRow{"u64", outcome<read_u64>, "18446744073709551616",
                 "invalid type: floating point `18446744073709551616`, expected u64"},
        FieldRow{"u64", outcome<read_u64>, R"("3600")", R"(invalid type: string "3600", expected u64)"},
        FieldRow{"i32", outcome<read_i32>, "-2147483648", "ok"},
        FieldRow{"i32", outcome<read_i32>, "2147483648", "invalid value: integer `2147483648`, expected i32"},
        FieldRow{"i32", outcome<read_i32>, "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
        FieldRow{"i64", outcome<read_i64>, "-9223372036854775808", "ok"},
        FieldRow{"i64", outcome<read_i64>, "9223372036854775808",
                 "invalid value: integer `9223372036854775808`, expected i64"},
        FieldRow{"i64", outcome<read_i64>, "-9223372036854775809",
                 "invalid type: floating point `-9223372036854775809`, expected i64"},
        FieldRow{"optional", outcome<read_optional<read_u8>>, "null", "ok"},
        FieldRow{"optional", outcome<read_optional<read_u8>>, "true", "invalid type: boolean `true`, expected u8"},
        FieldRow{"list", outcome<read_list<read_u8>>, "[]", "ok"},
        FieldRow{"list", outcome<read_list<read_u8>>, "null", "invalid type: null, expected a sequence"},
        FieldRow{"list", outcome<read_list<read_u8>>, "[1, 300]", "invalid value: integer `300`, expected u8"},
        FieldRow{"list", outcome<read_list<read_u8>>, "{}", "invalid type: map, expected a sequence"},
        FieldRow{"record", outcome<read_record<Inner, inner_spec>>, R"({"a": "x"})", "ok"},
        FieldRow{"record", outcome<read_record<Inner, inner_spec>>, R"(["x", true])", "ok"},
        FieldRow{"record", outcome<read_record<Inner, inner_spec>>, "[]",
                 "invalid length 0, expected struct Inner with 2 elements"},
        FieldRow{"record", outcome<read_record<Inner, inner_spec>>, R"(["x", true, 1])",
                 "invalid length 3, expected fewer elements in array"},
        FieldRow{"record", outcome<read_record<Inner, inner_spec>>, R"("x")",
                 R"(invalid type: string "x", expected struct Inner)"},
        FieldRow{"record", outcome<read_record<Inner, inner_spec>>, R"({"b": true})", "missing field `a`"},
        FieldRow{"record", outcome<read_record<Inner, inner_spec>>, R"({"a": "x", "b": null})",
                 "invalid type: null, expected a boolean"}));

// Integers and floats are quoted in backticks with their source text (3600.0 keeps its ".0"),
// strings are re-escaped inside double quotes, and maps and sequences are named only by kind.
TEST(FoundValues, AreDescribedInTheConfigurationsVocabulary) {
  auto value = parse_document(R"([5, -5, 3600.0, "a\"b\n", true, null, {}, []])");
  ASSERT_TRUE(value);
  std::vector<std::string> found;
  for (std::size_t i = 0; i < value->size(); ++i) found.push_back(describe_found(value->element(i)));
  EXPECT_EQ(found, (std::vector<std::string>{"integer `5`", "integer `-5`", "floating point `3600.0`",
                                             R"(string "a\"b\n")", "boolean `true`", "null", "map", "sequence"}));
}

// The public JSONTestSuite, read in place.
std::filesystem::path suite_folder() { return orvo::testing::conformance_suite("json-test-suite"); }

// Returns the bare file names of the suite's .json cases, which become the test parameters.
std::vector<std::string> suite_cases() {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overload leaves the loop with no entries, instead of throwing, when the folder
  // cannot be opened.
  for (const auto& entry : std::filesystem::directory_iterator(suite_folder(), error)) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting keeps each case's index, and so its test name, the
  // same from run to run.
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("missing");  // fails below with the folder's path
  return names;
}

class JsonTestSuite : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { orvo::testing::require_conformance_suite(suite_folder()); }
};

// Files starting "y_" must parse and files starting "n_" must be refused. Any other prefix may go
// either way.
TEST_P(JsonTestSuite, ParsesAsTheCaseSays) {
  const std::string& name = GetParam();
  ASSERT_NE(name, "missing") << "no JSONTestSuite cases in " << suite_folder();
  // Read in binary so that the bytes reach the parser unchanged.
  std::ifstream file(suite_folder() / name, std::ios::binary);
  ASSERT_TRUE(file) << suite_folder() / name;
  std::stringstream bytes;
  bytes << file.rdbuf();
  std::string body = bytes.str();

  auto document = parse_document(body);
  if (name.starts_with("y_")) {
    EXPECT_TRUE(document) << describe_read_error(document.error());
  }
  if (name.starts_with("n_")) {
    EXPECT_FALSE(document) << "accepted";
  }
  if (!document) {
    // Whatever the case, a refusal's message must fit on one line.
    EXPECT_EQ(document.error().message.find('\n'), std::string::npos);
    return;
  }
  // Any outcome will do; the walkers must simply cope with odd input.
  (void)read_versions(body);
  (void)parse_json_value(body);
}

// Each test is named from the file name through case_name plus "_" and its parameter index, and
// the index differs for every case.
INSTANTIATE_TEST_SUITE_P(Cases, JsonTestSuite, ::testing::ValuesIn(suite_cases()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           return orvo::testing::case_name(param.param) + "_" + std::to_string(param.index);
                         });

}  // namespace
}  // namespace orvo::proto
