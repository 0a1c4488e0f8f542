/*
 * Tests read_file: it gives every byte of a regular file, decides the size limit from the file's
 * size before reading, and keeps missing paths, folders and non-regular files apart by error code.
 */
#include "orvo/base/read_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "orvo/test/temp_dir.h"

namespace orvo::base {
namespace {

TEST(ReadFile, GivesEveryByteOfARegularFile) {
  const orvo::testing::TempDir dir;
  std::string bytes(200000, '\0');
  // i * 7 wraps in a char, so the bytes run through every value including zero, spread over
  // several 65536-byte reads.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const auto path = dir.write_file("data.bin", bytes);
  EXPECT_EQ(read_file(path), bytes);
  EXPECT_EQ(read_file(dir.write_file("empty", "")), "");
}

TEST(ReadFile, ALimitedReadRefusesAFileLargerThanTheLimit) {
  const orvo::testing::TempDir dir;
  // 4096 bytes sits exactly at the limit and is read; 4097 is one byte over.
  const auto at_limit = dir.write_file("at", std::string(4096, 'k'));
  const auto over = dir.write_file("over", std::string(4097, 'k'));
  // 100 MB without a byte written: the size alone decides.
  const auto huge = dir.write_file("huge", "");
  // check_kind sees st_size 100000000, above the 1048576 limit, and refuses before any read.
  std::filesystem::resize_file(huge, 100'000'000);
  EXPECT_EQ(read_file(at_limit, 4096), std::string(4096, 'k'));
  EXPECT_EQ(read_file(over, 4096), std::unexpected(std::make_error_code(std::errc::file_too_large)));
  EXPECT_EQ(read_file(huge, 1 << 20), std::unexpected(std::make_error_code(std::errc::file_too_large)));
  // The other failures stay what they are.
  EXPECT_EQ(read_file(dir / "none", 4096), std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory)));
  EXPECT_EQ(read_file(dir.path(), 4096), std::unexpected(std::make_error_code(std::errc::is_a_directory)));
}

TEST(ReadFile, TellsFailuresApartByErrorCode) {
  const orvo::testing::TempDir dir;
  const auto fifo = dir / "fifo";
  // A FIFO with no writer: open uses O_NONBLOCK, so it returns at once, and check_kind then
  // refuses it as not a regular file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Row {
    std::filesystem::path path;
    std::errc error;
  };
  const Row rows[] = {
      {dir / "missing", std::errc::no_such_file_or_directory},
      {dir.path(), std::errc::is_a_directory},
      {fifo, std::errc::invalid_argument},         // must not block waiting for a writer
      {"/dev/zero", std::errc::invalid_argument},  // must not read for ever
  };
  for (const auto& row : rows) {
    const auto result = read_file(row.path);
    ASSERT_FALSE(result.has_value()) << row.path;
    EXPECT_EQ(result.error(), std::make_error_code(row.error)) << row.path;
  }
}

}  // namespace
}  // namespace orvo::base
