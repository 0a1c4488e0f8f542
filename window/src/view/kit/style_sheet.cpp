#include "orvo/window/view/style_sheet.h"

#include <string_view>

#include "orvo/window/view/colour.h"
#include "orvo/window/view/element_style.h"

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

QString property(const char* name, std::string_view hex) {
  return QString::fromLatin1(name) + QStringLiteral(": ") + qss_colour(hex);
}

QString vertical_gradient(std::string_view top, std::string_view bottom) {
  return QStringLiteral("background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %1, stop: 1 %2)")
      .arg(qss_colour(top), qss_colour(bottom));
}

QString kit_rules() {
  QString sheet;
  sheet += rule("QDialog QPushButton:hover", {property("background", kWineLight)});
  sheet += rule("QToolTip", {property("background", kPopover), property("color", kParchment),
                             QStringLiteral("border: 1px solid ") + qss_colour(kBorder)});
  // No `color` here: on a QLineEdit it would override the placeholder's
  // colour. Text colours come from the palette.
  // The padding gives the text room inside its border: without it the
  // line edit is only as high as its text.
  sheet += rule("QLineEdit", {QStringLiteral("border: 1px solid ") + qss_colour(kBorder), QStringLiteral("padding: 5px 8px")});
  sheet += rule("QLineEdit:focus", {property("border-color", kGoldDim)});
  // The kit's scroll bar is a bright bevelled bar with arrows in this
  // palette; ours is a thin bronze handle on no track.
  sheet += rule("QScrollBar:vertical", {QStringLiteral("background: transparent"), QStringLiteral("width: 8px"),
                                        QStringLiteral("margin: 0")});
  sheet += rule("QScrollBar::handle:vertical", {property("background", kBorder), QStringLiteral("border-radius: 4px"),
                                                QStringLiteral("min-height: 24px")});
  sheet += rule("QScrollBar::handle:vertical:hover", {property("background", kGoldDim)});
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
  sheet += rule("QFrame[part=\"footer\"]",
                {property("background", kFooterShade), no_border, edge("border-top", 1, kBorder)});
  sheet += rule("QLabel[part=\"status-line\"]", {property("color", kParchment), see_through});
  sheet += rule("QLabel[part=\"status-line\"][alarm=\"true\"]", {property("color", kRed)});
  // The pages' plain texts, by their tone.
  sheet += rule("QLabel[tone=\"parchment\"]", {property("color", kParchment), see_through});
  sheet += rule("QLabel[tone=\"parchment-dim\"]", {property("color", kParchmentDim), see_through});
  sheet += rule("QLabel[tone=\"muted\"]", {property("color", kMuted), see_through});
  sheet += rule("QLabel[tone=\"gold-dim\"]", {property("color", kGoldDim), see_through});
  // The settings panel scrolls as a whole; its inputs' smaller padding
  // lets it fit the window without a scroll bar.
  sheet += rule("QScrollArea#settings",
                {property("background", kPanel), edge("border", 1, kBorder), QStringLiteral("border-radius: 4px")});
  sheet += rule("QScrollArea#settings QLineEdit", {QStringLiteral("padding: 2px 8px")});
  // The sign-in page's box while the realm cannot be read.
  sheet += rule("QFrame[part=\"realm-problem\"]",
                {property("background", kProblemFill), no_border, edge("border-left", 2, kGoldDim),
                 QStringLiteral("border-radius: 3px")});
  // The trust row's box, its edge brighter when ticked.
  sheet += rule("QLabel[part=\"trust-box\"]",
                {property("background", kBackground), edge("border", 1, kBorder), QStringLiteral("border-radius: 2px"),
                 property("color", kGold)});
  sheet += rule("QLabel[part=\"trust-box\"][ticked=\"true\"]", {edge("border", 1, kGoldDim)});
  // The kick notice's layer over every page, and its card.
  sheet += rule("QFrame#notice", {property("background", kNoticeShade), no_border});
  sheet += rule("QFrame#notice-card",
                {property("background", kPanel), edge("border", 1, kBurntOrange), QStringLiteral("border-left-width: 2px"),
                 QStringLiteral("border-radius: 4px")});
  return sheet;
}

QString hover_rules() {
  QString sheet;
  sheet += rule("*[hover=\"link\"]:hover", {property("color", kBright)});
  sheet += rule("*[hover=\"button\"]:hover",
                {property("color", kBright), property("border-color", kParchmentDim),
                 vertical_gradient(kWineLight, kWine)});
  sheet += rule("*[hover=\"realm-card\"]:hover",
                {property("border-color", kBronze), vertical_gradient(kCardHoverTop, kCardHoverBottom)});
  sheet += rule("*[hover=\"minimize\"]:hover", {property("border-color", kGoldDim)});
  sheet += rule("*[hover=\"close\"]:hover",
                {property("color", kBright), property("border-color", kGoldDim),
                 property("background", kWine)});
  return sheet;
}

}  // namespace

// The window's element and page rules go between the two, by type and
// property (by id only where nothing hovers), so that the hover rules after
// them win under the pointer.
QString style_sheet() { return kit_rules() + element_style_rules() + page_rules() + hover_rules(); }

}  // namespace orvo::window
