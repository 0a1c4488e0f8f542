#pragma once
// The five hover styles: rules of the style sheet keyed on the dynamic
// property "hover". Each function sets that property (replacing any other
// hover style), re-polishes the widget only when it changed, and returns the
// widget so builders can chain.

#include <concepts>
#include <string_view>

#include <QWidget>

namespace orvo::window {

// The property name and its five values.
inline constexpr const char* kHoverProperty = "hover";

// Sets the "hover" property to `style`; re-polishes only on a change.
void set_hover_style(QWidget& widget, std::string_view style);

template <std::derived_from<QWidget> W>
W* link_hover(W* widget) {
  set_hover_style(*widget, "link");
  return widget;
}
template <std::derived_from<QWidget> W>
W* button_hover(W* widget) {
  set_hover_style(*widget, "button");
  return widget;
}
template <std::derived_from<QWidget> W>
W* realm_card_hover(W* widget) {
  set_hover_style(*widget, "realm-card");
  return widget;
}
template <std::derived_from<QWidget> W>
W* minimize_hover(W* widget) {
  set_hover_style(*widget, "minimize");
  return widget;
}
template <std::derived_from<QWidget> W>
W* close_hover(W* widget) {
  set_hover_style(*widget, "close");
  return widget;
}

}  // namespace orvo::window
