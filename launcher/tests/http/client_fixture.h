#pragma once
// Shared by the transport's tests: a checked configuration around a service
// address, and clients on it with short time-outs.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/http/login_client.h"

namespace orvo::launcher::testing {

inline config::ValidConfig test_config(const std::string& service, bool public_roots = false,
                                       std::optional<std::string> patch_url = std::nullopt) {
  std::string text =
      "[login]\nservice = \"" + service + "\"\n[tls]\npublic_roots = " + (public_roots ? "true" : "false") + "\n";
  if (patch_url) text += "[patch]\nurl = \"" + *patch_url + "\"\n";
  auto config = config::parse_config(text);
  if (!config) {
    ADD_FAILURE() << "test configuration refused for " << service;
    std::abort();
  }
  return std::move(*config);
}

inline ClientOptions short_options() {
  using std::chrono::milliseconds;
  return ClientOptions{.api_whole = milliseconds(800),
                       .download_connect = milliseconds(500),
                       .download_head = milliseconds(500),
                       .download_stall = milliseconds(500)};
}

inline std::string text_of(const LauncherError& error) { return describe_launcher_error(error); }

// Reads a download's body to its end.
inline std::expected<std::string, IoError> read_all(BodyReader& reader) {
  std::string out;
  std::array<std::byte, 16384> chunk;
  for (;;) {
    auto n = reader.read(chunk);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(chunk.data()), *n);
  }
}

}  // namespace orvo::launcher::testing
