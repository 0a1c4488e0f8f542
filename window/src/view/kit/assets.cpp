#include "orvo/window/kit/assets.h"

#include <array>

#include <QResource>
#include <QString>

namespace orvo::window {
namespace {

// The asset source's table, in its order.
constexpr std::array<std::string_view, 2> table = {"icons/eye.svg", "icons/eye-off.svg"};

}  // namespace

std::optional<std::span<const std::byte>> embedded_file(std::string_view name) {
  const QResource resource(QStringLiteral(":/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  // Built with --no-compress, so data() is the executable's own bytes; a
  // compressed entry would need a copy, which nothing here makes.
  if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression) {
    return std::nullopt;
  }
  return std::span(reinterpret_cast<const std::byte*>(resource.data()), static_cast<std::size_t>(resource.size()));
}

std::optional<std::span<const std::byte>> Assets::load(std::string_view path) {
  // The table first: Qt's resource paths are normalised ("icons//eye.svg"
  // would find the file), the asset source's names are not.
  for (std::string_view name : table) {
    if (name == path) return embedded_file(name);
  }
  return std::nullopt;
}

std::vector<std::string> Assets::list(std::string_view prefix) {
  std::vector<std::string> names;
  for (std::string_view name : table) {
    if (name.starts_with(prefix)) names.emplace_back(name);
  }
  return names;
}

}  // namespace orvo::window
