#pragma once
// The window's named colours, as "#RRGGBB" or "#RRGGBBAA" (alpha last), and
// the two ways they reach Qt: a QColor, or a style-sheet colour. Qt reads an
// eight-digit "#" colour as #AARRGGBB, so an alpha colour never goes into a
// style sheet as written: qss_colour turns it into rgba().

#include <string_view>

#include <QColor>
#include <QString>

namespace orvo::window {

namespace colours {
// Dark browns, darkest first.
inline constexpr std::string_view kInk = "#0B0605";         // the window's own background
inline constexpr std::string_view kBackground = "#0E0907";  // the kit's background, input fields
inline constexpr std::string_view kPopover = "#241B18";     // tooltips and popovers
inline constexpr std::string_view kBorder = "#534A38";      // input and general borders
// Parchment texts.
inline constexpr std::string_view kParchment = "#E6DCC6";   // default text
inline constexpr std::string_view kParchmentDim = "#BEB4A0";
inline constexpr std::string_view kMuted = "#8C7E66";       // placeholders, secondary text
inline constexpr std::string_view kBright = "#EDE5BF";      // text under the pointer
// Golds.
inline constexpr std::string_view kGold = "#EBAA4C";        // caret, links
inline constexpr std::string_view kGoldDim = "#9F926B";     // focus outline
inline constexpr std::string_view kBronze = "#B08A50";      // realm card edge under the pointer
// Wine reds: selection and the kit's primary buttons.
inline constexpr std::string_view kWine = "#491B14";
inline constexpr std::string_view kWineLight = "#5E2A22";
// Realm card fill under the pointer, top and bottom.
inline constexpr std::string_view kCardHoverTop = "#3D3122";
inline constexpr std::string_view kCardHoverBottom = "#211910";
// Status colours.
inline constexpr std::string_view kGreen = "#86B36A";
inline constexpr std::string_view kRed = "#DB5A3C";
inline constexpr std::string_view kBurntOrange = "#AE4B13";
}  // namespace colours

// "#RRGGBB" or "#RRGGBBAA" (either letter case) as a QColor, alpha last.
// Anything else gives an invalid QColor.
QColor colour(std::string_view hex);

// "#RRGGBB" -> "#rrggbb"; "#RRGGBBAA" -> "rgba(r, g, b, a)" with a in 0-255.
// Anything else gives an empty text.
QString qss_colour(std::string_view hex);

}  // namespace orvo::window
