/*
 * Builds one style-sheet text from rules, one per line. Each rule pairs a part selector with a
 * body whose colours come from the named colours through qss_colour, so alpha colours arrive as
 * rgba(). Variants selected by a property such as kind, status or selected follow their base rule
 * and set only what differs, so the base rule's other properties still apply. A widget picks these
 * rules up only through the part and property values it carries.
 */
#include "orvo/window/kit/element_style.h"

#include <QStringList>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/kit/colour.h"
#include "orvo/window/kit/parts.h"

namespace orvo::window {

namespace {

using namespace colours;

// Every colour goes through qss_colour, so an eight-digit colour never reaches the sheet as
// written.
QString c(std::string_view hex) { return qss_colour(hex); }

// Turns part_selector's text for a widget type and part into a QString.
QString sel(std::string_view type, std::string_view part) { return QString::fromStdString(part_selector(type, part)); }

// A vertical gradient from `top` at the top edge to `bottom` at the bottom.
QString gradient(std::string_view top, std::string_view bottom) {
  return QStringLiteral("qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %1, stop: 1 %2)").arg(c(top), c(bottom));
}

}  // namespace

QString element_style_rules() {
  QStringList rules;
  // Each rule becomes "selector { body }"; the order of calls is the order in the sheet.
  auto rule = [&](const QString& selector, const QString& body) {
    rules << selector + QStringLiteral(" { ") + body + QStringLiteral(" }");
  };
  // Scroll areas draw nothing of their own (a viewport fills with the
  // window colour otherwise).
  rule(sel("QScrollArea", part::scroll) + QStringLiteral(", ") + sel("QWidget", part::scroll_content),
       QStringLiteral("background: transparent; border: none;"));
  // The scroll area's direct child widgets, such as its viewport, are made transparent as well.
  rule(sel("QScrollArea", part::scroll) + QStringLiteral(" > QWidget"), QStringLiteral("background: transparent;"));
  rule(sel("QFrame", part::panel),
       QStringLiteral("background: %1; border: 1px solid %2; border-radius: 4px;").arg(c(panel), c(border)));
  rule(sel("QLabel", part::heading),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(gold_dim)));
  rule(sel("QFrame", part::field), QStringLiteral("background: transparent; border: none;"));
  rule(sel("QLabel", part::field_label), QStringLiteral("color: %1;").arg(c(parchment_dim)));
  rule(sel("QLabel", part::hint), QStringLiteral("color: %1;").arg(c(muted)));
  // A valid hint turns green and an invalid one red; any other kind keeps the muted colour.
  rule(sel("QLabel", part::hint) + QStringLiteral("[kind=\"valid\"]"), QStringLiteral("color: %1;").arg(c(green)));
  rule(sel("QLabel", part::hint) + QStringLiteral("[kind=\"invalid\"]"), QStringLiteral("color: %1;").arg(c(red)));
  // Buttons: the hover rules that come last select [hover] with :hover,
  // which outranks these type and property selectors.
  rule(sel("QPushButton", part::action),
       QStringLiteral("padding: 0 22px; border-radius: 3px; border: 2px solid %1; background: %2; color: %3;")
           .arg(c(gold_dim), gradient(button_top, button_bottom), c(parchment_dim)));
  // Disabled action buttons swap border, fill and text colour, and keep the base rule's padding
  // and radius.
  rule(sel("QPushButton", part::action) + QStringLiteral(":disabled"),
       QStringLiteral("border-color: %1; background: %2; color: %3;").arg(c(border), c(button_disabled), c(muted)));
  rule(sel("QPushButton", part::link),
       QStringLiteral("color: %1; border: none; background: transparent; padding: 0;").arg(c(gold)));
  rule(sel("QPushButton", part::title_button),
       QStringLiteral("border-radius: 2px; border: 1px solid %1; background: %2; color: %3; padding: 0;")
           .arg(c(border), c(title_button_shade), c(parchment_dim)));
  rule(sel("QFrame", part::message_card), QStringLiteral("background: transparent; border: none;"));
  // The plain card draws nothing. Success and failure cards each get a 2-pixel left edge and a
  // see-through fill.
  rule(sel("QFrame", part::message_card) + QStringLiteral("[kind=\"success\"]"),
       QStringLiteral("border: none; border-left: 2px solid %1; border-radius: 3px; background: %2;")
           .arg(c(green), c(success_fill)));
  rule(sel("QFrame", part::message_card) + QStringLiteral("[kind=\"failure\"]"),
       QStringLiteral("border: none; border-left: 2px solid %1; border-radius: 3px; background: %2;")
           .arg(c(burnt_orange), c(failure_fill)));
  rule(sel("QLabel", part::message_title) + QStringLiteral("[kind=\"success\"]"),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(green)));
  // Failure titles are gold, not red.
  rule(sel("QLabel", part::message_title) + QStringLiteral("[kind=\"failure\"]"),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(gold)));
  rule(sel("QLabel", part::message_text),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(parchment)));
  // Plain message text is muted instead of parchment.
  rule(sel("QLabel", part::message_text) + QStringLiteral("[kind=\"plain\"]"),
       QStringLiteral("color: %1;").arg(c(muted)));
  // The status row and its tip.
  rule(sel("QLabel", part::status_label), QStringLiteral("color: %1;").arg(c(muted)));
  rule(sel("QLabel", part::status_label) + QStringLiteral("[kind=\"degraded\"]"),
       QStringLiteral("color: %1;").arg(c(gold)));
  rule(sel("QLabel", part::status_label) + QStringLiteral("[kind=\"down\"]"), QStringLiteral("color: %1;").arg(c(red)));
  // The status tip is selected by its element id, passed where a part goes.
  rule(sel("QFrame", element_id::status_tip),
       QStringLiteral("background: %1; border: 1px solid %2; border-radius: 3px;").arg(c(status_tip), c(border)));
  rule(sel("QLabel", part::tip_title),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(gold_dim)));
  rule(sel("QLabel", part::tip_text),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(parchment)));
  // Patch notes.
  rule(sel("QFrame", part::patch_note),
       QStringLiteral("background: transparent; border: none; border-bottom: 1px solid %1;").arg(c(border_faint)));
  rule(sel("QLabel", part::patch_heading), QStringLiteral("color: %1; border: none;").arg(c(gold)));
  rule(sel("QLabel", part::patch_line), QStringLiteral("color: %1; border: none;").arg(c(parchment)));
  // Realm cards: each property sits on the widget its rule styles.
  rule(sel("QFrame", part::realm_card), QStringLiteral("border-radius: 5px; border: 1px solid %1; background: %2;")
                                            .arg(c(card_edge), gradient(card_top, card_bottom)));
  // A selected card's border grows to 2 pixels, and its radius stays 5 pixels from the base rule.
  rule(sel("QFrame", part::realm_card) + QStringLiteral("[selected=\"true\"]"),
       QStringLiteral("border: 2px solid %1; background: %2;")
           .arg(c(card_selected_edge), gradient(card_selected_top, card_selected_bottom)));
  rule(sel("QLabel", part::realm_name),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(parchment_dim)));
  // A name whose status is offline or maintenance is muted. The selected rule comes after it with
  // the same weight, so a selected name is bright whatever its status.
  rule(sel("QLabel", part::realm_name) + QStringLiteral("[status=\"offline\"]") + QStringLiteral(", ") +
           sel("QLabel", part::realm_name) + QStringLiteral("[status=\"maintenance\"]"),
       QStringLiteral("color: %1;").arg(c(muted)));
  rule(sel("QLabel", part::realm_name) + QStringLiteral("[selected=\"true\"]"),
       QStringLiteral("color: %1;").arg(c(bright)));
  rule(sel("QLabel", part::realm_status), QStringLiteral("background: transparent; border: none;"));
  // Only full, offline and maintenance get a status colour here.
  rule(sel("QLabel", part::realm_status) + QStringLiteral("[status=\"full\"]"),
       QStringLiteral("color: %1;").arg(c(gold)));
  rule(sel("QLabel", part::realm_status) + QStringLiteral("[status=\"offline\"]"),
       QStringLiteral("color: %1;").arg(c(offline)));
  rule(sel("QLabel", part::realm_status) + QStringLiteral("[status=\"maintenance\"]"),
       QStringLiteral("color: %1;").arg(c(burnt_orange)));
  rule(sel("QFrame", part::realm_list_section),
       QStringLiteral("border-radius: 6px; border: 1px solid %1; background: %2;")
           .arg(c(section_edge), c(section_shade)));
  rule(sel("QLabel", part::section_line),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(muted)));
  // The signed-in header.
  rule(sel("QFrame", part::header),
       QStringLiteral("background: %1; border: none; border-bottom: 1px solid %2;").arg(c(header_shade), c(border)));
  rule(sel("QLabel", element_id::header_account),
       QStringLiteral("color: %1; background: transparent; border: none;").arg(c(parchment_dim)));
  // The rules are joined by newlines, and the text ends with one.
  return rules.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace orvo::window
