/*
 * Tests parse_https_address and format_https_address. Each accepted row must split into host, path
 * and port, and must print to its text form through both format_https_address and fmt's formatter.
 * Parsing that text form must then give back an equal value. A refused input must come back whole
 * as the error.
 */
#include "orvo/config/https_address.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvo::config {
namespace {

struct Accepted {
  std::string_view text;
  std::string_view host;
  std::string_view path;
  std::uint16_t port;
  std::string_view text_form;
};

TEST(HttpsAddress, AcceptedAddressesAndTheirTextForm) {
  const Accepted rows[] = {{"https://a", "a", "/", 443, "https://a/"},
                           {"https://a:443/x", "a", "/x", 443, "https://a/x"},
                           {"https://a:+0080/x", "a", "/x", 80, "https://a:80/x"},
                           {"https://A-b.c:65535/p/q", "A-b.c", "/p/q", 65535, "https://A-b.c:65535/p/q"},
                           {"https://1.2.3.4:1/", "1.2.3.4", "/", 1, "https://1.2.3.4:1/"},
                           {"https://a/x:y/\\\"~!", "a", "/x:y/\\\"~!", 443, "https://a/x:y/\\\"~!"},
                           {"https://a:8443//", "a", "//", 8443, "https://a:8443//"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = parse_https_address(row.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->host, row.host);
    EXPECT_EQ(parsed->path, row.path);
    EXPECT_EQ(parsed->port, row.port);
    const std::string text_form = format_https_address(*parsed);
    EXPECT_EQ(text_form, row.text_form);
    EXPECT_EQ(fmt::format("{}", *parsed), row.text_form);
    // The parsed text form must equal the first result, so printing loses nothing the parser
    // keeps.
    EXPECT_EQ(parse_https_address(text_form), parsed) << "round trip";
  }
}

TEST(HttpsAddress, RefusalGivesBackTheWholeInput) {
  // Refused are: another scheme or an uppercase one, user info, a bracketed IPv6 host, query and
  // fragment marks, spaces, non-ASCII bytes, a DEL byte, and any port text that is not digits
  // after at most one plus.
  const std::string_view rows[] = {"",
                                   "http://a",
                                   "HTTPS://a",
                                   "https://",
                                   "https:/",
                                   "https:///x",
                                   "https://:80",
                                   "https://a:",
                                   "https://a:0",
                                   "https://a:65536",
                                   "https://a:-1",
                                   "https://a:+",
                                   "https://a:++1",
                                   "https://a:1:2",
                                   "https://a_b",
                                   "https://u@a",
                                   "https://[::1]/",
                                   "https://a/ b",
                                   "https://a/?q",
                                   "https://a/#f",
                                   "https://a/\xc3\xa9",
                                   "https://\xc3\xa9",
                                   "https://a b",
                                   "https://a:80x/",
                                   "https://a/\x7f"};
  for (const std::string_view text : rows) {
    const auto parsed = parse_https_address(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    // The error holds the input itself, compared byte for byte with the row.
    EXPECT_EQ(parsed.error(), text);
  }
}

}  // namespace
}  // namespace orvo::config
