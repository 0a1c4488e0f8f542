#pragma once
// Reading a realm configuration text (TOML 1.1.0) into a File.

#include "orvo/config/records.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvo::config {

// The one failure of a reading: where, what, and the text it happened in.
struct TomlError {
  std::string message;                                      // the five-line frame shown to users, valid UTF-8
  std::string description;                                  // the last line of the frame
  std::string key_path;                                     // e.g. "patch.url" or "realm[1].id"; for debug output only
  std::uint32_t line = 0;                                   // from 1
  std::uint32_t column = 0;                                 // from 1, in characters
  std::optional<std::pair<std::size_t, std::size_t>> span;  // bytes [begin, end) of the text
  std::shared_ptr<const std::string> text;                  // the whole text; copies stay cheap
};

// Parses `text` and reads its root table as a File. On failure nothing of the
// text is returned but the error.
std::expected<File, TomlError> file_from_text(std::string_view text);

}  // namespace orvo::config
