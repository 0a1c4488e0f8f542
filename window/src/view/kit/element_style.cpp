#include "orvo/window/view/element_style.h"

#include <QStringList>

#include "orvo/window/view/colour.h"

namespace orvo::window {

namespace {

using namespace colours;

QString c(std::string_view hex) { return qss_colour(hex); }

QString gradient(std::string_view top, std::string_view bottom) {
  return QStringLiteral("qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %1, stop: 1 %2)").arg(c(top), c(bottom));
}

}  // namespace

QString element_style_rules() {
  QStringList rules;
  auto rule = [&](const QString& selector, const QString& body) { rules << selector + QStringLiteral(" { ") + body + QStringLiteral(" }"); };
  // Scroll areas draw nothing of their own (a viewport fills with the
  // window colour otherwise).
  rule(QStringLiteral("QScrollArea[part=\"scroll\"], QWidget[part=\"scroll-content\"]"),
       QStringLiteral("background: transparent; border: none;"));
  rule(QStringLiteral("QScrollArea[part=\"scroll\"] > QWidget"), QStringLiteral("background: transparent;"));
  rule(QStringLiteral("QFrame[part=\"panel\"]"),
       QStringLiteral("background: %1; border: 1px solid %2; border-radius: 4px;").arg(c(kPanel), c(kBorder)));
  rule(QStringLiteral("QLabel[part=\"heading\"]"), QStringLiteral("color: %1; background: transparent; border: none;").arg(c(kGoldDim)));
  rule(QStringLiteral("QFrame[part=\"field\"]"), QStringLiteral("background: transparent; border: none;"));
  rule(QStringLiteral("QLabel[part=\"field-label\"]"), QStringLiteral("color: %1;").arg(c(kParchmentDim)));
  rule(QStringLiteral("QLabel[part=\"hint\"]"), QStringLiteral("color: %1;").arg(c(kMuted)));
  rule(QStringLiteral("QLabel[part=\"hint\"][kind=\"valid\"]"), QStringLiteral("color: %1;").arg(c(kGreen)));
  rule(QStringLiteral("QLabel[part=\"hint\"][kind=\"invalid\"]"), QStringLiteral("color: %1;").arg(c(kRed)));
  // Buttons: the hover rules that come last select [hover] with :hover,
  // which outranks these type and property selectors.
  rule(QStringLiteral("QPushButton[part=\"action\"]"),
       QStringLiteral("padding: 0 22px; border-radius: 3px; border: 2px solid %1; background: %2; color: %3;")
           .arg(c(kGoldDim), gradient(kButtonTop, kButtonBottom), c(kParchmentDim)));
  rule(QStringLiteral("QPushButton[part=\"action\"]:disabled"),
       QStringLiteral("border-color: %1; background: %2; color: %3;").arg(c(kBorder), c(kButtonDisabled), c(kMuted)));
  rule(QStringLiteral("QPushButton[part=\"link\"]"),
       QStringLiteral("color: %1; border: none; background: transparent; padding: 0;").arg(c(kGold)));
  rule(QStringLiteral("QPushButton[part=\"title-button\"]"),
       QStringLiteral("border-radius: 2px; border: 1px solid %1; background: %2; color: %3; padding: 0;")
           .arg(c(kBorder), c(kTitleButtonShade), c(kParchmentDim)));
  rule(QStringLiteral("QFrame[part=\"message-card\"]"), QStringLiteral("background: transparent; border: none;"));
  rule(QStringLiteral("QFrame[part=\"message-card\"][kind=\"success\"]"),
       QStringLiteral("border: none; border-left: 2px solid %1; border-radius: 3px; background: %2;")
           .arg(c(kGreen), c(kSuccessFill)));
  rule(QStringLiteral("QFrame[part=\"message-card\"][kind=\"failure\"]"),
       QStringLiteral("border: none; border-left: 2px solid %1; border-radius: 3px; background: %2;")
           .arg(c(kBurntOrange), c(kFailureFill)));
  rule(QStringLiteral("QLabel[part=\"message-title\"][kind=\"success\"]"), QStringLiteral("color: %1; background: transparent; border: none;").arg(c(kGreen)));
  rule(QStringLiteral("QLabel[part=\"message-title\"][kind=\"failure\"]"), QStringLiteral("color: %1; background: transparent; border: none;").arg(c(kGold)));
  rule(QStringLiteral("QLabel[part=\"message-text\"]"), QStringLiteral("color: %1; background: transparent; border: none;").arg(c(kParchment)));
  rule(QStringLiteral("QLabel[part=\"message-text\"][kind=\"plain\"]"), QStringLiteral("color: %1;").arg(c(kMuted)));
  // The status row and its tip.
  rule(QStringLiteral("QLabel[part=\"status-label\"]"), QStringLiteral("color: %1;").arg(c(kMuted)));
  rule(QStringLiteral("QLabel[part=\"status-label\"][kind=\"degraded\"]"), QStringLiteral("color: %1;").arg(c(kGold)));
  rule(QStringLiteral("QLabel[part=\"status-label\"][kind=\"down\"]"), QStringLiteral("color: %1;").arg(c(kRed)));
  rule(QStringLiteral("QFrame[part=\"status-tip\"]"),
       QStringLiteral("background: %1; border: 1px solid %2; border-radius: 3px;").arg(c(kStatusTip), c(kBorder)));
  rule(QStringLiteral("QLabel[part=\"tip-title\"]"), QStringLiteral("color: %1; background: transparent; border: none;").arg(c(kGoldDim)));
  rule(QStringLiteral("QLabel[part=\"tip-text\"]"), QStringLiteral("color: %1; background: transparent; border: none;").arg(c(kParchment)));
  // Patch notes.
  rule(QStringLiteral("QFrame[part=\"patch-note\"]"),
       QStringLiteral("background: transparent; border: none; border-bottom: 1px solid %1;").arg(c(kBorderFaint)));
  rule(QStringLiteral("QLabel[part=\"patch-heading\"]"), QStringLiteral("color: %1; border: none;").arg(c(kGold)));
  rule(QStringLiteral("QLabel[part=\"patch-line\"]"), QStringLiteral("color: %1; border: none;").arg(c(kParchment)));
  // Realm cards: each property sits on the widget its rule styles.
  rule(QStringLiteral("QFrame[part=\"realm-card\"]"),
       QStringLiteral("border-radius: 5px; border: 1px solid %1; background: %2;")
           .arg(c(kCardEdge), gradient(kCardTop, kCardBottom)));
  rule(QStringLiteral("QFrame[part=\"realm-card\"][selected=\"true\"]"),
       QStringLiteral("border: 2px solid %1; background: %2;").arg(c(kCardSelectedEdge), gradient(kCardSelectedTop, kCardSelectedBottom)));
  rule(QStringLiteral("QLabel[part=\"realm-name\"]"), QStringLiteral("color: %1; background: transparent; border: none;").arg(c(kParchmentDim)));
  rule(QStringLiteral("QLabel[part=\"realm-name\"][status=\"offline\"], QLabel[part=\"realm-name\"][status=\"maintenance\"]"),
       QStringLiteral("color: %1;").arg(c(kMuted)));
  rule(QStringLiteral("QLabel[part=\"realm-name\"][selected=\"true\"]"), QStringLiteral("color: %1;").arg(c(kBright)));
  rule(QStringLiteral("QLabel[part=\"realm-status\"]"), QStringLiteral("background: transparent; border: none;"));
  rule(QStringLiteral("QLabel[part=\"realm-status\"][status=\"full\"]"), QStringLiteral("color: %1;").arg(c(kGold)));
  rule(QStringLiteral("QLabel[part=\"realm-status\"][status=\"offline\"]"), QStringLiteral("color: %1;").arg(c(kOffline)));
  rule(QStringLiteral("QLabel[part=\"realm-status\"][status=\"maintenance\"]"), QStringLiteral("color: %1;").arg(c(kBurntOrange)));
  rule(QStringLiteral("QFrame[part=\"realm-list-section\"]"),
       QStringLiteral("border-radius: 6px; border: 1px solid %1; background: %2;").arg(c(kSectionEdge), c(kSectionShade)));
  rule(QStringLiteral("QLabel[part=\"section-line\"]"), QStringLiteral("color: %1; background: transparent; border: none;").arg(c(kMuted)));
  // The signed-in header.
  rule(QStringLiteral("QFrame[part=\"header\"]"),
       QStringLiteral("background: %1; border: none; border-bottom: 1px solid %2;").arg(c(kHeaderShade), c(kBorder)));
  rule(QStringLiteral("QLabel[part=\"header-account\"]"), QStringLiteral("color: %1; background: transparent; border: none;").arg(c(kParchmentDim)));
  return rules.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace orvo::window
