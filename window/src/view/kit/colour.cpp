/*
 * Parses a colour text into r, g, b and a once, and both colour and qss_colour build on that
 * result.
 */
#include "orvo/window/kit/colour.h"

#include <array>
#include <optional>

namespace orvo::window {
namespace {

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// r, g, b, a from "#RRGGBB" (a 255) or "#RRGGBBAA".
std::optional<std::array<int, 4>> channels(std::string_view hex) {
  if (hex.size() != 7 && hex.size() != 9) return std::nullopt;
  if (hex.front() != '#') return std::nullopt;
  std::array<int, 4> rgba{0, 0, 0, 255};
  // Each pass reads one two-digit pair after the '#'. Seven characters give three passes, leaving
  // alpha at 255, and nine give four. For example, "#FF000080" gives 255, 0, 0, 128.
  for (std::size_t i = 0; i * 2 + 1 < hex.size(); ++i) {
    const auto high = hex_digit(hex[1 + i * 2]);
    const auto low = hex_digit(hex[2 + i * 2]);
    // A single non-hex character rejects the whole text.
    if (!high || !low) return std::nullopt;
    rgba[i] = *high * 16 + *low;
  }
  return rgba;
}

}  // namespace

QColor colour(std::string_view hex) {
  const auto rgba = channels(hex);
  if (!rgba) return QColor();
  return QColor((*rgba)[0], (*rgba)[1], (*rgba)[2], (*rgba)[3]);
}

QString qss_colour(std::string_view hex) {
  const auto rgba = channels(hex);
  if (!rgba) return QString();
  const auto [r, g, b, a] = *rgba;
  // Seven-character input goes back out through QColor::name, which writes lowercase digits.
  if (hex.size() == 7) return QColor(r, g, b).name(QColor::HexRgb);
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(r).arg(g).arg(b).arg(a);
}

}  // namespace orvo::window
