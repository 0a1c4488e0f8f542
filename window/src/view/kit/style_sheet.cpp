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

// The window's element rules go between the two, by type and property only,
// so that the hover rules after them win under the pointer.
QString style_sheet() { return kit_rules() + element_style_rules() + hover_rules(); }

}  // namespace orvo::window
