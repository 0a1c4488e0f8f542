/*
 * Table tests for check_web_address: every row of the first table must be accepted and every row
 * of the second refused, with a failing row printed beside the assertion. The rows require a
 * lower-case http or https scheme, a non-empty part after "//" that does not begin with "/", "?",
 * "#" or ":", and printable ASCII bytes only.
 */
#include "orvo/config/web_address.h"

#include <gtest/gtest.h>

namespace orvo::config {
namespace {

TEST(WebAddress, AcceptsHttpOrHttpsWithAHostPartOfPrintableAscii) {
  const std::string_view rows[] = {"http://a",  "https://a",      "https://a:8080/p?q#f",  "http://@",
                                   "http://a:", "https://x/\\\"", "http://a/~!$&'()*+,;=%"};
  for (const std::string_view value : rows) {
    EXPECT_TRUE(check_web_address(value)) << value;
  }
}

TEST(WebAddress, RefusesOtherSchemesEmptyHostsAndBytesOutsidePrintableAscii) {
  using namespace std::string_view_literals;
  const std::string_view rows[] = {"",         "http:/",      "http://",     "https://",     "http:///",
                                   "http://?", "http://:",    "http://#",    "https:///",    "ftp://a",
                                   "HTTP://a", "Https://a",   "http://a b",  "http://a\x7f", "http://\xc3\xa9",
                                   "http:/a",  "http://a/\t", "http://a\0"sv};
  for (const std::string_view value : rows) {
    EXPECT_FALSE(check_web_address(value)) << value;
  }
}

}  // namespace
}  // namespace orvo::config
