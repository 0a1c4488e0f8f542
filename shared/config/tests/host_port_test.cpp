/*
 * Checks parse_host_port against tables of accepted and refused "host:port" texts, and checks
 * is_ipv6_text against the C library's inet_pton over one shared table. Every IPv6 row must get
 * the same verdict from both readers. The port must lie in 1 through 65535 and may carry a leading
 * plus and leading zeros. A bracketed host must be IPv6 text without a zone suffix, while a bare
 * host may use letters, digits, dots and hyphens.
 */
#include "orvo/config/host_port.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "orvo/config/ipv6.h"

namespace orvo::config {
namespace {

TEST(HostPort, Accepted) {
  const std::string_view rows[] = {"a:1",
                                   "1.2.3.4:65535",
                                   "a:+80",
                                   "a-b.c:007",
                                   "999.1.1.1:80",
                                   "[::1]:80",
                                   "[::ffff:1.2.3.4]:1",
                                   "[1:2:3:4:5:6:7::]:1",
                                   "[A:b::C]:443"};
  for (const std::string_view text : rows) {
    EXPECT_TRUE(parse_host_port(text)) << text;
  }
}

TEST(HostPort, Refused) {
  // Among the refusals: an IPv6 host without brackets ("::1:80"), a zone suffix, an IPv4 address
  // inside brackets, a bracketed host with no port, and "x:y:80", which has a second colon outside
  // brackets.
  const std::string_view rows[] = {"",
                                   "a",
                                   ":80",
                                   "a:",
                                   "a:0",
                                   "a:65536",
                                   "a:-1",
                                   "[]:80",
                                   "[::1:80",
                                   "::1:80",
                                   "[::1]x:80",
                                   "a_b:80",
                                   "a b:80",
                                   "[fe80::1%eth0]:80",
                                   "[1.2.3.4]:80",
                                   "[::1]",
                                   "[1::2::3]:1",
                                   "[12345::]:1",
                                   "[:80",
                                   "]:80",
                                   "x:y:80",
                                   "\xc3\xa9:80"};
  for (const std::string_view text : rows) {
    EXPECT_FALSE(parse_host_port(text)) << text;
  }
}

// inet_pton needs a NUL-terminated string and a string_view need not end in one, so the text is
// copied first. inet_pton returns 1 only when the whole text is an address.
bool libc_accepts(std::string_view text) {
  const std::string copy(text);
  in6_addr address{};
  return ::inet_pton(AF_INET6, copy.c_str(), &address) == 1;
}

// The C library's parser follows the same text form; both must agree.
TEST(Ipv6Text, AgreesWithTheCLibrary) {
  const std::string_view accepted[] = {"::1",
                                       "::",
                                       "1::",
                                       "::ffff:1.2.3.4",
                                       "::1.2.3.4",
                                       "1:2:3:4:5:6:1.2.3.4",
                                       "1:2:3:4:5:6:7::",
                                       "1:2:3:4:5:6:7:8",
                                       "A:b::C",
                                       "1::2:3:4:5:6:7",
                                       "::2:3:4:5:6:7:8",
                                       "0000:0:0:0:0:0:0:0",
                                       "fFfF::",
                                       "1:2:3:4:5::1.2.3.4",
                                       "::0.0.0.0",
                                       "::255.255.255.255"};
  // "1:2:3:4:5:6:7::8" already has eight groups, leaving none for "::" to stand for. Leading zeros
  // in an IPv4 octet ("01", "04"), surrounding spaces, brackets and a zone suffix are refused by
  // both readers.
  const std::string_view refused[] = {"1::2::3",
                                      "12345::",
                                      "::ffff:01.2.3.4",
                                      "::ffff:1.2.3",
                                      "::ffff:256.1.1.1",
                                      "1:2:3:4:5:6:7:8:9",
                                      "1:2:3:4:5:6:7:1.2.3.4",
                                      "1:2:3:4:5:6:7::8",
                                      ":1::",
                                      ":::",
                                      "fe80::1%eth0",
                                      "",
                                      ":",
                                      "1:2:3:4:5:6:7",
                                      "1.2.3.4",
                                      "1.2.3.4::",
                                      "::1.2.3.4:1",
                                      "1:",
                                      ":1",
                                      "g::",
                                      "1::2:",
                                      "::1.2.3.4.5",
                                      "::1..2.3",
                                      "::-1.2.3.4",
                                      "1:2:3:4:5:6:7:8::",
                                      "::ffff:1.2.3.04",
                                      " ::1",
                                      "::1 ",
                                      "[::1]",
                                      "::+1"};
  // Each row is fed to both readers, so a row that only one of them refuses fails the test.
  for (const std::string_view text : accepted) {
    EXPECT_TRUE(is_ipv6_text(text)) << text;
    EXPECT_TRUE(libc_accepts(text)) << text;
  }
  for (const std::string_view text : refused) {
    EXPECT_FALSE(is_ipv6_text(text)) << text;
    EXPECT_FALSE(libc_accepts(text)) << text;
  }
}

}  // namespace
}  // namespace orvo::config
