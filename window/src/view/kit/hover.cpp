#include "orvo/window/kit/hover.h"

#include <QStyle>
#include <QVariant>

namespace orvo::window {

void set_hover_style(QWidget& widget, std::string_view style) {
  const QString value = QString::fromUtf8(style.data(), static_cast<qsizetype>(style.size()));
  if (widget.property(hover_property).toString() == value) return;
  widget.setProperty(hover_property, value);
  // A style sheet reads dynamic properties only when the widget is polished.
  widget.style()->unpolish(&widget);
  widget.style()->polish(&widget);
  widget.update();
}

}  // namespace orvo::window
