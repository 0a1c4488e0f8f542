#include <utility>

#include "orvo/base/read_file.h"
#include "orvo/base/utf8.h"
#include "orvo/config/file_reader.h"
#include "orvo/config/valid_config.h"

namespace orvo::config {

std::expected<ValidConfig, ConfigError> parse_config(std::string_view text) {
  auto file = file_from_text(text);
  if (!file) return std::unexpected(Syntax{std::move(file.error())});
  return check_config(std::move(*file));
}

std::expected<ValidConfig, ConfigError> load_config_file(const std::filesystem::path& path) {
  auto text = base::read_file(path);
  if (!text) return std::unexpected(Read{path, text.error()});
  if (!base::is_valid_utf8(*text)) {
    return std::unexpected(Read{path, std::make_error_code(std::errc::illegal_byte_sequence)});
  }
  // A Syntax error stays as the reader made it: it does not name the file.
  auto config = parse_config(*text);
  if (!config) return config;
  // Without a last component (a root) there is no folder to resolve against;
  // read_file has refused such a path already.
  if (path.has_filename()) config->resolve_paths(path.parent_path());
  return config;
}

}  // namespace orvo::config
