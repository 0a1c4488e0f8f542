#include "orvo/launcher/errors/io_error.h"

#include "orvo/launcher/errors/error.h"

#include "orvo/base/utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <future>

namespace orvo::launcher {
namespace {

TEST(IoError, FromErrnoKeepsTheRawCodeAndTheSystemText) {
  const IoError e = io_error_from_errno(ENOENT);
  EXPECT_EQ(e.raw_os_error, ENOENT);
  EXPECT_EQ(e.text, std::error_code(ENOENT, std::system_category()).message());
  EXPECT_EQ(e.code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(e.cause, nullptr);
}

TEST(IoError, FromGenericCodeHasNoRawCode) {
  const IoError e = io_error_from_code(std::make_error_code(std::errc::timed_out));
  EXPECT_FALSE(e.raw_os_error);
  EXPECT_EQ(io_kind(e), IoKind::TimedOut);
}

TEST(IoError, AsCauseChainsItsOwnCause) {
  IoError e = io_error_with_text(std::make_error_code(std::errc::io_error), "outer");
  e.cause = std::make_shared<const Cause>(Cause{"inner", nullptr});
  const auto chain = as_cause(e);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->text, "outer");
  ASSERT_NE(chain->next, nullptr);
  EXPECT_EQ(chain->next->text, "inner");
  EXPECT_EQ(chain->next->next, nullptr);
}

TEST(IoKind, MapsErrnoValuesAndOwnCodes) {
  struct Row {
    IoError error;
    IoKind kind;
  };
  const Row rows[] = {
      {io_error_from_errno(ECONNREFUSED), IoKind::ConnectionRefused},
      {io_error_from_errno(ETIMEDOUT), IoKind::TimedOut},
      {io_error_from_errno(EACCES), IoKind::PermissionDenied},
      {io_error_from_errno(EPERM), IoKind::PermissionDenied},
      {io_error_from_errno(ENOSPC), IoKind::StorageFull},
      {io_error_from_errno(EDQUOT), IoKind::StorageFull},
      {io_error_from_errno(ENOENT), IoKind::Other},
      {io_error_from_errno(EISDIR), IoKind::Other},
      {io_error_from_errno(99999), IoKind::Other},
      {io_error_from_code(std::make_error_code(std::errc::permission_denied)), IoKind::PermissionDenied},
      {io_error_from_code(std::make_error_code(std::errc::no_space_on_device)), IoKind::StorageFull},
      {io_error_with_text(std::make_error_code(std::errc::timed_out), "body data reading stalled"), IoKind::TimedOut},
      {unexpected_eof_error(), IoKind::UnexpectedEof},
      {io_error_from_code({}), IoKind::Other},
      // A code of a foreign category falls back to the raw code it carries.
      {IoError{std::make_error_code(std::future_errc::no_state), "x", ECONNREFUSED, nullptr},
       IoKind::ConnectionRefused},
      {IoError{std::make_error_code(std::future_errc::no_state), "x", std::nullopt, nullptr}, IoKind::Other},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error.text);
    EXPECT_EQ(io_kind(row.error), row.kind);
  }
}

TEST(IoError, UnexpectedEofHasItsText) {
  EXPECT_EQ(unexpected_eof_error().text, "unexpected end of file");
  EXPECT_EQ(unexpected_eof_error().code, IoErrc::unexpected_eof);
}

TEST(IoError, NameLookupErrorIsADnsFailure) {
  const IoError e = name_lookup_error(EAI_NONAME);
  EXPECT_THAT(e.text, ::testing::StartsWith("failed to lookup address information: "));
  EXPECT_GT(e.text.size(), std::string_view("failed to lookup address information: ").size());
  EXPECT_EQ(io_kind(e), IoKind::Other);
  EXPECT_TRUE(is_dns_failure(e));
}

TEST(PathText, RepairsBytesThatAreNotUtf8) {
  EXPECT_EQ(path_text("/games/Orvo/Binaries"), "/games/Orvo/Binaries");
  EXPECT_EQ(path_text("caf\xC3\xA9/x"), "caf\xC3\xA9/x");
  EXPECT_EQ(path_text("a\xFF"
                      "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_TRUE(base::is_valid_utf8(path_text("\xC0\xAF\xED\xA0\x80")));
}

}  // namespace
}  // namespace orvo::launcher
