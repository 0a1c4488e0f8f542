#pragma once
// The embedded files: the two icons through Assets (the asset source of the
// window's inputs), and the fonts, art and emblems by their resource names.
// All of it is uncompressed in the executable and handed out without copying.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::window {

struct Assets {
  // The bytes of the table entry named exactly `path` ("icons/eye.svg",
  // "icons/eye-off.svg"); any other path: nothing, not an error.
  static std::optional<std::span<const std::byte>> load(std::string_view path);
  // The table's names that begin with `prefix`, in table order.
  static std::vector<std::string> list(std::string_view prefix);
};

// Any embedded file by its resource name ("fonts/Cinzel-Bold.ttf",
// "art/backdrop.jpg", "emblems/open.svg", ...); nothing when there is none.
std::optional<std::span<const std::byte>> embedded_file(std::string_view name);

}  // namespace orvo::window
