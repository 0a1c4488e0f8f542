#include "orvo/window/kit/style_sheet.h"

#include <string>
#include <string_view>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/kit/colour.h"
#include "orvo/window/kit/element_style.h"
#include "orvo/window/kit/parts.h"

namespace orvo::window {
namespace {

using namespace colours;

QString rule(std::string_view selector, std::initializer_list<QString> declarations) {
  QString text = QString::fromUtf8(selector.data(), static_cast<qsizetype>(selector.size()));
  text += QStringLiteral(" { ");
  for (const QString& declaration : declarations) text += declaration + QStringLiteral("; ");
  text += QStringLiteral("}\n");
  return text;
}

// The selector of the element of that type and id.
std::string id_selector(std::string_view type, std::string_view id) {
  return std::string(type) + '#' + std::string(id);
}

QString property(const char* name, std::string_view hex) {
  return QString::fromLatin1(name) + QStringLiteral(": ") + qss_colour(hex);
}

QString vertical_gradient(std::string_view top, std::string_view bottom) {
  return QStringLiteral("background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %1, stop: 1 %2)")
      .arg(qss_colour(top), qss_colour(bottom));
}

QString kit_rules() {
  QString sheet;
  sheet += rule("QDialog QPushButton:hover", {property("background", wine_light)});
  sheet += rule("QToolTip", {property("background", popover), property("color", parchment),
                             QStringLiteral("border: 1px solid ") + qss_colour(border)});
  // No `color` here: on a QLineEdit it would override the placeholder's
  // colour. Text colours come from the palette.
  // The padding gives the text room inside its border: without it the
  // line edit is only as high as its text.
  sheet += rule("QLineEdit",
                {QStringLiteral("border: 1px solid ") + qss_colour(border), QStringLiteral("padding: 5px 8px")});
  sheet += rule("QLineEdit:focus", {property("border-color", gold_dim)});
  // The kit's scroll bar is a bright bevelled bar with arrows in this
  // palette; ours is a thin bronze handle on no track.
  sheet += rule("QScrollBar:vertical",
                {QStringLiteral("background: transparent"), QStringLiteral("width: 8px"), QStringLiteral("margin: 0")});
  sheet += rule("QScrollBar::handle:vertical", {property("background", border), QStringLiteral("border-radius: 4px"),
                                                QStringLiteral("min-height: 24px")});
  sheet += rule("QScrollBar::handle:vertical:hover", {property("background", gold_dim)});
  sheet += rule("QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical", {QStringLiteral("height: 0")});
  sheet += rule("QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical", {QStringLiteral("background: none")});
  return sheet;
}

QString edge(const char* side, int width, std::string_view hex) {
  return QStringLiteral("%1: %2px solid %3").arg(QString::fromLatin1(side)).arg(width).arg(qss_colour(hex));
}

// The pages' own pieces, by type and `part` (or by id where nothing hovers).
QString page_rules() {
  QString sheet;
  const QString see_through = QStringLiteral("background: transparent");
  const QString no_border = QStringLiteral("border: none");
  // The go bar and its status line.
  sheet += rule(part_selector("QFrame", part::footer),
                {property("background", footer_shade), no_border, edge("border-top", 1, border)});
  sheet += rule(part_selector("QLabel", part::status_line), {property("color", parchment), see_through});
  sheet += rule(part_selector("QLabel", part::status_line) + "[alarm=\"true\"]", {property("color", red)});
  // The pages' plain texts, by their tone.
  sheet += rule("QLabel[tone=\"parchment\"]", {property("color", parchment), see_through});
  sheet += rule("QLabel[tone=\"parchment-dim\"]", {property("color", parchment_dim), see_through});
  sheet += rule("QLabel[tone=\"muted\"]", {property("color", muted), see_through});
  sheet += rule("QLabel[tone=\"gold-dim\"]", {property("color", gold_dim), see_through});
  // The settings panel scrolls as a whole; its inputs' smaller padding
  // lets it fit the window without a scroll bar.
  const std::string settings_panel = id_selector("QScrollArea", element_id::settings_panel);
  sheet += rule(settings_panel,
                {property("background", panel), edge("border", 1, border), QStringLiteral("border-radius: 4px")});
  sheet += rule(settings_panel + " QLineEdit", {QStringLiteral("padding: 2px 8px")});
  // The form column runs up under the title bar (36 px high): its scroll
  // bar starts below it, clear of the minimize and close buttons.
  sheet += rule(part_selector("QScrollBar", part::form_scroll_bar) + ":vertical", {QStringLiteral("margin-top: 36px")});
  // The sign-in page's box while the realm cannot be read.
  sheet += rule(part_selector("QFrame", part::realm_problem),
                {property("background", problem_fill), no_border, edge("border-left", 2, gold_dim),
                 QStringLiteral("border-radius: 3px")});
  // The trust row's box, its edge brighter when ticked.
  sheet +=
      rule(part_selector("QLabel", part::trust_box), {property("background", background), edge("border", 1, border),
                                                      QStringLiteral("border-radius: 2px"), property("color", gold)});
  sheet += rule(part_selector("QLabel", part::trust_box) + "[ticked=\"true\"]", {edge("border", 1, gold_dim)});
  // The kick notice's layer over every page, and its card.
  sheet += rule(id_selector("QFrame", element_id::notice), {property("background", notice_shade), no_border});
  sheet += rule(id_selector("QFrame", element_id::notice_card),
                {property("background", panel), edge("border", 1, burnt_orange),
                 QStringLiteral("border-left-width: 2px"), QStringLiteral("border-radius: 4px")});
  return sheet;
}

QString hover_rules() {
  QString sheet;
  sheet += rule("*[hover=\"link\"]:hover", {property("color", bright)});
  sheet += rule("*[hover=\"button\"]:hover", {property("color", bright), property("border-color", parchment_dim),
                                              vertical_gradient(wine_light, wine)});
  sheet += rule("*[hover=\"realm-card\"]:hover",
                {property("border-color", bronze), vertical_gradient(card_hover_top, card_hover_bottom)});
  sheet += rule("*[hover=\"minimize\"]:hover", {property("border-color", gold_dim)});
  sheet += rule("*[hover=\"close\"]:hover",
                {property("color", bright), property("border-color", gold_dim), property("background", wine)});
  return sheet;
}

}  // namespace

// The window's element and page rules go between the two, by type and
// property (by id only where nothing hovers), so that the hover rules after
// them win under the pointer.
QString style_sheet() { return kit_rules() + element_style_rules() + page_rules() + hover_rules(); }

}  // namespace orvo::window
