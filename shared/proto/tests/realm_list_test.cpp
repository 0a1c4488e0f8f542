/*
 * Checks read_realm_list, which turns a JSON array of realm listings into a vector of Listing, or
 * into an error that describe_read_error renders with a line and column. Each entry is either an
 * object with named fields or an array of values in field order, and the two forms read to equal
 * values. Most cases come from a table of single entries: each is wrapped in an outer array, and
 * one bad entry refuses the whole list.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvo/proto/realm_list.h"

namespace orvo::proto {
namespace {

// The listing most rows expect: id 7, population 0 and the three trailing text fields left empty,
// with only the status varying.
Listing plain(ListingStatus status = ListingStatus::Online) { return Listing{7, "Veskaran", status, 0, {}, {}, {}}; }

TEST(RealmList, ReadsEntriesInOrder) {
  // The first entry holds the lowest i32 id and the highest u32 population and carries an unknown
  // field "extra" that is skipped. The second entry uses the array form with only the four
  // required values.
  auto list = read_realm_list(R"([
        {"id": -2147483648, "name": "A", "status": "maintenance", "population": 4294967295,
         "ping": "127.0.0.1:7000", "region": "eu", "region_name": "Europe", "extra": {"x": [1]}},
        [7, "Veskaran", "online", 0]
    ])");
  ASSERT_TRUE(list) << describe_read_error(list.error());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0],
            (Listing{-2147483648, "A", ListingStatus::Maintenance, 4294967295u, "127.0.0.1:7000", "eu", "Europe"}));
  EXPECT_EQ((*list)[1], plain());
}

TEST(RealmList, ObjectAndArrayFormsGiveEqualEntries) {
  auto object = read_realm_list(R"([{"id": 7, "name": "Veskaran", "status": "online", "population": 0}])");
  auto array = read_realm_list(R"([[7, "Veskaran", "online", 0]])");
  ASSERT_TRUE(object);
  ASSERT_TRUE(array);
  EXPECT_EQ(*object, std::vector<Listing>{plain()});
  EXPECT_EQ(*object, *array);
  // Whitespace around an empty array is accepted and gives no entries.
  EXPECT_EQ(read_realm_list(" [ ] \n")->size(), 0u);
}

// One table case: when listing is set the read must succeed with that entry, otherwise message
// must match the error text exactly.
struct ListingRow {
  std::string entry;               // one element of the list
  std::optional<Listing> listing;  // the entry read, or
  std::string message;             // the whole error text
};

// Lets GoogleTest print a case as its JSON entry.
void PrintTo(const ListingRow& row, std::ostream* out) { *out << row.entry; }

class ListingRows : public ::testing::TestWithParam<ListingRow> {};

TEST_P(ListingRows, ReadOrRefuseTheWholeList) {
  // The outer bracket counts in the columns: for [7, "Veskaran", "online"] the error points at
  // column 26, the inner closing bracket.
  auto list = read_realm_list("[" + GetParam().entry + "]");
  if (GetParam().listing) {
    ASSERT_TRUE(list) << describe_read_error(list.error());
    EXPECT_EQ(*list, std::vector<Listing>{*GetParam().listing});
  } else {
    ASSERT_FALSE(list);
    EXPECT_EQ(describe_read_error(list.error()), GetParam().message);
  }
}

// The rows show the rules. Eight values are too many and three too few. A missing id or population
// is named. Status is a lower-case name, or a map with exactly one such key whose value is null.
// Population must be an integer from 0 to 4294967295, and id must fit an i32. A null optional
// field reads as absent, an unknown key such as "Name" is skipped, and a repeated key is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ListingRows,
    ::testing::Values(
        ListingRow{R"([7, "Veskaran", "online", 0, null, null, null, null])",
                   {},
                   "invalid length 8, expected fewer elements in array at line 1 column 53"},
        ListingRow{R"([7, "Veskaran", "online"])",
                   {},
                   "invalid length 3, expected struct Listing with 7 elements at line 1 column 26"},
        ListingRow{
            R"({"id": 7, "name": "V", "status": "online"})", {}, "missing field `population` at line 1 column 43"},
        ListingRow{R"({"status": "online", "population": 0})", {}, "missing field `id` at line 1 column 38"},
        ListingRow{R"({"id": 7, "name": "V", "status": "Online", "population": 0})",
                   {},
                   "unknown variant `Online`, expected one of `online`, `full`, `offline`, `maintenance` at line 1 "
                   "column 35"},
        ListingRow{R"([7, "Veskaran", {"full": null}, 0])", plain(ListingStatus::Full), ""},
        ListingRow{R"([7, "Veskaran", {"full": true}, 0])",
                   {},
                   "invalid type: boolean `true`, expected null at line 1 column 27"},
        ListingRow{
            R"([7, "Veskaran", {}, 0])", {}, "invalid value: map, expected map with a single key at line 1 column 18"},
        ListingRow{R"([7, "Veskaran", {"full": null, "online": null}, 0])",
                   {},
                   "invalid value: map, expected map with a single key at line 1 column 18"},
        ListingRow{R"([7, "Veskaran", 1, 0])",
                   {},
                   "invalid type: integer `1`, expected variant identifier at line 1 column 18"},
        ListingRow{
            R"([7, "Veskaran", "online", -1])", {}, "invalid value: integer `-1`, expected u32 at line 1 column 28"},
        ListingRow{R"([7, "Veskaran", "online", 4294967296])",
                   {},
                   "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        ListingRow{R"([7, "Veskaran", "online", 12.0])",
                   {},
                   "invalid type: floating point `12.0`, expected u32 at line 1 column 28"},
        ListingRow{R"([2147483648, "Veskaran", "online", 0])",
                   {},
                   "invalid value: integer `2147483648`, expected i32 at line 1 column 3"},
        ListingRow{R"([7, "Veskaran", "online", 0, 1234])",
                   {},
                   "invalid type: integer `1234`, expected a string at line 1 column 31"},
        ListingRow{R"({"id": 7, "name": "Veskaran", "status": "online", "population": 0, "ping": null})", plain(), ""},
        ListingRow{R"({"id": 7, "Name": 5, "name": "Veskaran", "status": "online", "population": 0})", plain(), ""},
        ListingRow{R"({"id": 7, "name": "Veskaran", "name": "B", "status": "online", "population": 0})",
                   {},
                   "duplicate field `name` at line 1 column 32"},
        ListingRow{R"("online")", {}, R"(invalid type: string "online", expected struct Listing at line 1 column 2)"}));

// A map body is refused at column 1. A second array after the first is refused at column 4, where
// that second array begins.
TEST(RealmList, BodyMustBeOneArray) {
  auto object = read_realm_list(R"({"id": 7})");
  ASSERT_FALSE(object);
  EXPECT_EQ(describe_read_error(object.error()), "invalid type: map, expected a sequence at line 1 column 1");
  auto second = read_realm_list("[] []");
  ASSERT_FALSE(second);
  EXPECT_EQ(describe_read_error(second.error()), "trailing characters at line 1 column 4");
}

}  // namespace
}  // namespace orvo::proto
