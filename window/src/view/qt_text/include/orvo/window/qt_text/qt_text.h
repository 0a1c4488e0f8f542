#pragma once
// Our texts are UTF-8 in std::string; Qt's are QString.

#include <string_view>

#include <QString>

namespace orvo::window {

inline QString qtext(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace orvo::window
