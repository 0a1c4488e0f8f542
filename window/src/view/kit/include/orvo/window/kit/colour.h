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
inline constexpr std::string_view black = "#000000";           // behind the form page and the pages
inline constexpr std::string_view ink = "#0B0605";             // the window's own background
inline constexpr std::string_view background = "#0E0907";      // the kit's background, input fields
inline constexpr std::string_view status_tip = "#120C0A";      // the status row's tip
inline constexpr std::string_view panel = "#150F0C";           // panels and cards
inline constexpr std::string_view panel_clear = "#150F0C00";   // the panel's colour, see-through
inline constexpr std::string_view popover = "#241B18";         // tooltips and popovers
inline constexpr std::string_view border = "#534A38";          // input and general borders
inline constexpr std::string_view border_faint = "#534A3860";  // between patch notes
// Shades of black laid over the backdrop, lightest first.
inline constexpr std::string_view clear = "#00000000";
inline constexpr std::string_view section_shade = "#00000040";  // the realm list
inline constexpr std::string_view title_button_shade = "#000000A0";
inline constexpr std::string_view header_shade = "#000000B0";  // the signed-in header
inline constexpr std::string_view notice_shade = "#000000B8";  // the kick notice's layer
inline constexpr std::string_view footer_shade = "#000000C0";
// Parchment texts.
inline constexpr std::string_view parchment = "#E6DCC6";  // default text
inline constexpr std::string_view parchment_dim = "#BEB4A0";
inline constexpr std::string_view muted = "#8C7E66";    // placeholders, secondary text
inline constexpr std::string_view bright = "#EDE5BF";   // text under the pointer
inline constexpr std::string_view offline = "#6E645A";  // a realm that is offline
// Golds.
inline constexpr std::string_view gold = "#EBAA4C";      // caret, links
inline constexpr std::string_view gold_dim = "#9F926B";  // focus outline
inline constexpr std::string_view bronze = "#B08A50";    // realm card edge under the pointer
// Wine reds: selection and the kit's primary buttons.
inline constexpr std::string_view wine = "#491B14";
inline constexpr std::string_view wine_light = "#5E2A22";
// The action buttons' fill, top and bottom, and their fill when disabled.
inline constexpr std::string_view button_top = "#47211C";
inline constexpr std::string_view button_bottom = "#2C0905";
inline constexpr std::string_view button_disabled = "#241615";
// Realm cards: edge and fill (top, bottom), selected and under the pointer;
// the realm list's edge and its loading rows' bars.
inline constexpr std::string_view card_edge = "#6A5636";
inline constexpr std::string_view card_top = "#2C241A";
inline constexpr std::string_view card_bottom = "#17120C";
inline constexpr std::string_view card_selected_edge = "#D6AA52";
inline constexpr std::string_view card_selected_top = "#4A3A20";
inline constexpr std::string_view card_selected_bottom = "#24190C";
inline constexpr std::string_view card_hover_top = "#3D3122";
inline constexpr std::string_view card_hover_bottom = "#211910";
inline constexpr std::string_view section_edge = "#3A3226";
inline constexpr std::string_view skeleton_bar = "#2E271D";
// Status colours.
inline constexpr std::string_view green = "#86B36A";
inline constexpr std::string_view red = "#DB5A3C";
inline constexpr std::string_view burnt_orange = "#AE4B13";
// Message and notice boxes' fills.
inline constexpr std::string_view success_fill = "#18240FD0";
inline constexpr std::string_view failure_fill = "#3A0D08D0";
inline constexpr std::string_view problem_fill = "#2A1E08D0";  // the realm problem box
// The glow at the form page's bottom edge.
inline constexpr std::string_view glow = "#5D220B70";
}  // namespace colours

// "#RRGGBB" or "#RRGGBBAA" (either letter case) as a QColor, alpha last.
// Anything else gives an invalid QColor.
QColor colour(std::string_view hex);

// "#RRGGBB" -> "#rrggbb"; "#RRGGBBAA" -> "rgba(r, g, b, a)" with a in 0-255.
// Anything else gives an empty text.
QString qss_colour(std::string_view hex);

}  // namespace orvo::window
