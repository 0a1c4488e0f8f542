/*
 * Checks is_terminal_control at the edges of each range and just outside them, the length of each
 * escape, and append_terminal_safe on input that mixes escape sequences, an invalid byte and a
 * bidirectional override.
 */
#include "orvo/log/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvo::log {
namespace {

TEST(TerminalText, TheRangesAndTheirNeighbours) {
  struct Row {
    char32_t c;
    bool control;
  };
  const Row rows[] = {
      {0x00, true},    {0x08, true},      {U'\t', false},  {U'\n', false}, {0x0b, true},    {0x0c, true},
      {U'\r', false},  {0x1b, true},      {0x1f, true},    {0x20, false},  {0x7e, false},   {0x7f, true},
      {0x80, true},    {0x9b, true},      {0x9f, true},    {0xa0, false},  {0x2029, false}, {0x202a, true},
      {0x202e, true},  {0x202f, false},   {0x2065, false}, {0x2066, true}, {0x2069, true},  {0x206a, false},
      {0xfeff, false}, {0x10ffff, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_terminal_control(row.c), row.control) << static_cast<std::uint32_t>(row.c);
  }
}

TEST(TerminalText, EscapesAndTheirLengths) {
  std::string out;
  EXPECT_EQ(append_control_escape(out, 0x00), 4u);
  EXPECT_EQ(append_control_escape(out, 0x7f), 4u);
  EXPECT_EQ(append_control_escape(out, 0x85), 6u);
  EXPECT_EQ(append_control_escape(out, 0x202e), 8u);
  // The escapes accumulate in one string, and each return value is only that call's own bytes.
  EXPECT_EQ(out, "\\x00\\x7f\\u{85}\\u{202e}");

  std::string safe;
  append_terminal_safe(safe,
                       "a\x1b[2J\tb\xff\xe2\x80\xae"
                       "c\n");
  EXPECT_EQ(safe, "a\\x1b[2J\tb\xef\xbf\xbd\\u{202e}c\n");
}

}  // namespace
}  // namespace orvo::log
