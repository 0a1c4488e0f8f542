#include "orvo/window/kit/element_style.h"

#include <QStringList>

#include "orvo/window/kit/colour.h"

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
  auto rule = [&](const QString& selector, const QString& body) {
    rules << selector + QStringLiteral(" { ") + body + QStringLiteral(" }");
  };
  // Scroll areas draw nothing of their own (a viewport fills with the
  // window colour otherwise).
  rule(QStringLiteral("QScrollArea[part=\"scroll\"], QWidget[part=\"scroll-content\"]"),
       QStringLiteral("background: transparent; border: none;"));
  rule(QStringLiteral("QScrollArea[part=\"scroll\"] > QWidget"), QStringLiteral("background: transparent;"));
  rule(QStringLiteral("QFrame[part=\"panel\"]"),
       QStringLiteral("background: %1; border: 1px solid %2; border-radius: 4px;").arg(c(panel), c(border)));
  rule(QStringLiteral("QLabel[part=\"heading\"]"),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(gold_dim)));
  rule(QStringLiteral("QFrame[part=\"field\"]"), QStringLiteral("background: transparent; border: none;"));
  rule(QStringLiteral("QLabel[part=\"field-label\"]"), QStringLiteral("color: %1;").arg(c(parchment_dim)));
  rule(QStringLiteral("QLabel[part=\"hint\"]"), QStringLiteral("color: %1;").arg(c(muted)));
  rule(QStringLiteral("QLabel[part=\"hint\"][kind=\"valid\"]"), QStringLiteral("color: %1;").arg(c(green)));
  rule(QStringLiteral("QLabel[part=\"hint\"][kind=\"invalid\"]"), QStringLiteral("color: %1;").arg(c(red)));
  // Buttons: the hover rules that come last select [hover] with :hover,
  // which outranks these type and property selectors.
  rule(QStringLiteral("QPushButton[part=\"action\"]"),
       QStringLiteral("padding: 0 22px; border-radius: 3px; border: 2px solid %1; background: %2; color: %3;")
           .arg(c(gold_dim), gradient(button_top, button_bottom), c(parchment_dim)));
  rule(QStringLiteral("QPushButton[part=\"action\"]:disabled"),
       QStringLiteral("border-color: %1; background: %2; color: %3;").arg(c(border), c(button_disabled), c(muted)));
  rule(QStringLiteral("QPushButton[part=\"link\"]"),
       QStringLiteral("color: %1; border: none; background: transparent; padding: 0;").arg(c(gold)));
  rule(QStringLiteral("QPushButton[part=\"title-button\"]"),
       QStringLiteral("border-radius: 2px; border: 1px solid %1; background: %2; color: %3; padding: 0;")
           .arg(c(border), c(title_button_shade), c(parchment_dim)));
  rule(QStringLiteral("QFrame[part=\"message-card\"]"), QStringLiteral("background: transparent; border: none;"));
  rule(QStringLiteral("QFrame[part=\"message-card\"][kind=\"success\"]"),
       QStringLiteral("border: none; border-left: 2px solid %1; border-radius: 3px; background: %2;")
           .arg(c(green), c(success_fill)));
  rule(QStringLiteral("QFrame[part=\"message-card\"][kind=\"failure\"]"),
       QStringLiteral("border: none; border-left: 2px solid %1; border-radius: 3px; background: %2;")
           .arg(c(burnt_orange), c(failure_fill)));
  rule(QStringLiteral("QLabel[part=\"message-title\"][kind=\"success\"]"),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(green)));
  rule(QStringLiteral("QLabel[part=\"message-title\"][kind=\"failure\"]"),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(gold)));
  rule(QStringLiteral("QLabel[part=\"message-text\"]"),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(parchment)));
  rule(QStringLiteral("QLabel[part=\"message-text\"][kind=\"plain\"]"), QStringLiteral("color: %1;").arg(c(muted)));
  // The status row and its tip.
  rule(QStringLiteral("QLabel[part=\"status-label\"]"), QStringLiteral("color: %1;").arg(c(muted)));
  rule(QStringLiteral("QLabel[part=\"status-label\"][kind=\"degraded\"]"), QStringLiteral("color: %1;").arg(c(gold)));
  rule(QStringLiteral("QLabel[part=\"status-label\"][kind=\"down\"]"), QStringLiteral("color: %1;").arg(c(red)));
  rule(QStringLiteral("QFrame[part=\"status-tip\"]"),
       QStringLiteral("background: %1; border: 1px solid %2; border-radius: 3px;").arg(c(status_tip), c(border)));
  rule(QStringLiteral("QLabel[part=\"tip-title\"]"),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(gold_dim)));
  rule(QStringLiteral("QLabel[part=\"tip-text\"]"),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(parchment)));
  // Patch notes.
  rule(QStringLiteral("QFrame[part=\"patch-note\"]"),
       QStringLiteral("background: transparent; border: none; border-bottom: 1px solid %1;").arg(c(border_faint)));
  rule(QStringLiteral("QLabel[part=\"patch-heading\"]"), QStringLiteral("color: %1; border: none;").arg(c(gold)));
  rule(QStringLiteral("QLabel[part=\"patch-line\"]"), QStringLiteral("color: %1; border: none;").arg(c(parchment)));
  // Realm cards: each property sits on the widget its rule styles.
  rule(QStringLiteral("QFrame[part=\"realm-card\"]"),
       QStringLiteral("border-radius: 5px; border: 1px solid %1; background: %2;")
           .arg(c(card_edge), gradient(card_top, card_bottom)));
  rule(QStringLiteral("QFrame[part=\"realm-card\"][selected=\"true\"]"),
       QStringLiteral("border: 2px solid %1; background: %2;")
           .arg(c(card_selected_edge), gradient(card_selected_top, card_selected_bottom)));
  rule(QStringLiteral("QLabel[part=\"realm-name\"]"),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(parchment_dim)));
  rule(QStringLiteral(
           "QLabel[part=\"realm-name\"][status=\"offline\"], QLabel[part=\"realm-name\"][status=\"maintenance\"]"),
       QStringLiteral("color: %1;").arg(c(muted)));
  rule(QStringLiteral("QLabel[part=\"realm-name\"][selected=\"true\"]"), QStringLiteral("color: %1;").arg(c(bright)));
  rule(QStringLiteral("QLabel[part=\"realm-status\"]"), QStringLiteral("background: transparent; border: none;"));
  rule(QStringLiteral("QLabel[part=\"realm-status\"][status=\"full\"]"), QStringLiteral("color: %1;").arg(c(gold)));
  rule(QStringLiteral("QLabel[part=\"realm-status\"][status=\"offline\"]"),
       QStringLiteral("color: %1;").arg(c(offline)));
  rule(QStringLiteral("QLabel[part=\"realm-status\"][status=\"maintenance\"]"),
       QStringLiteral("color: %1;").arg(c(burnt_orange)));
  rule(QStringLiteral("QFrame[part=\"realm-list-section\"]"),
       QStringLiteral("border-radius: 6px; border: 1px solid %1; background: %2;")
           .arg(c(section_edge), c(section_shade)));
  rule(QStringLiteral("QLabel[part=\"section-line\"]"),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(muted)));
  // The signed-in header.
  rule(QStringLiteral("QFrame[part=\"header\"]"),
       QStringLiteral("background: %1; border: none; border-bottom: 1px solid %2;").arg(c(header_shade), c(border)));
  rule(QStringLiteral("QLabel[part=\"header-account\"]"),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(parchment_dim)));
  return rules.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace orvo::window
