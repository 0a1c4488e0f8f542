/*
 * Small helpers the page files share to build and refresh their widgets. set_text, set_shown and
 * the enabled half of set_button compare with the current value and call Qt only on a change, so
 * pages can call them at every draw.
 */
#include "page_parts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "orvo/window/elements/elements.h"

namespace orvo::window::page_parts {
namespace {

const char* tone_name(Tone tone) {
  switch (tone) {
    case Tone::Parchment: return "parchment";
    case Tone::ParchmentDim: return "parchment-dim";
    case Tone::Muted: return "muted";
    case Tone::GoldDim: return "gold-dim";
  }
  // Reached only for a value outside the enum's four names; it falls back to the parchment tone.
  return "parchment";
}

}  // namespace

QString q(std::string_view text) { return qtext(text); }

void on_click(QPushButton* button, const ViewActions& actions) {
  // The init capture copies the click handler at connect time, and the connection lives on the
  // button; the handler receives the button's object name as the id.
  QObject::connect(button, &QPushButton::clicked, button, [click = actions.click, button] {
    if (click) click(button->objectName().toStdString());
  });
}

WrapLabel* text(const QString& content, int pixel_size, Tone tone, QWidget* parent) {
  auto* label = new WrapLabel(content, parent);
  label->setFont(app_font(pixel_size));
  label->setProperty("tone", QString::fromLatin1(tone_name(tone)));
  return label;
}

// Assumes the widget's layout is a QVBoxLayout; static_cast checks nothing.
QVBoxLayout* column_of(QWidget& widget) { return static_cast<QVBoxLayout*>(widget.layout()); }

// For example, (10, 20) gives 20 px left and right and 10 px top and bottom.
void set_paddings(QWidget& widget, int top_bottom, int left_right) {
  widget.layout()->setContentsMargins(left_right, top_bottom, left_right, top_bottom);
}

QWidget* row_of(std::initializer_list<QWidget*> children, Align align, int gap) {
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(gap);
  // A stretch before the children pushes them right and one after pushes them left; Centre gets
  // both.
  if (align != Align::Left) layout->addStretch(1);
  for (QWidget* child : children) layout->addWidget(child);
  if (align != Align::Right) layout->addStretch(1);
  return row;
}

void hug_capitals(QLabel* label) {
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // A 16 px font gives a 16 px-high line box with the glyphs centred vertically.
  label->setFixedHeight(label->font().pixelSize());
}

void set_button(ActionButton* button, std::string_view label, bool enabled) {
  button->set_label(label);
  if (button->isEnabled() != enabled) button->setEnabled(enabled);
}

void set_text(QLabel* label, const QString& content) {
  // A WrapLabel is handed to its own set_text; other labels compare before setting.
  if (auto* wrap = dynamic_cast<WrapLabel*>(label)) return wrap->set_text(content);
  if (label->text() != content) label->setText(content);
}

void set_shown(QWidget* widget, bool shown) {
  // isVisibleTo(parent) reads the widget's own shown state rather than its ancestors', so a hidden
  // page does not make every call toggle it.
  if (widget->isVisibleTo(widget->parentWidget()) != shown) widget->setVisible(shown);
}

}  // namespace orvo::window::page_parts
