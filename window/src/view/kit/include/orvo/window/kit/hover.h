#pragma once
// The five hover styles: rules of the style sheet keyed on the dynamic
// property "hover". Each function sets that property (replacing any other
// hover style), re-polishes the widget only when it changed, and returns the
// widget so builders can chain.

#include <concepts>
#include <string_view>

#include <QWidget>

namespace orvo::window {

// The dynamic property that the style sheet's hover rules select on.
inline constexpr const char* hover_property = "hover";

// Sets the "hover" property to `style`; re-polishes only on a change.
void set_hover_style(QWidget& widget, std::string_view style);

// The widget, its "hover" property set to `style`.
template <std::derived_from<QWidget> W>
W* with_hover(W* widget, std::string_view style) {
  set_hover_style(*widget, style);
  return widget;
}

// clang-format off
template <std::derived_from<QWidget> W> W* link_hover(W* w) { return with_hover(w, "link"); }
template <std::derived_from<QWidget> W> W* button_hover(W* w) { return with_hover(w, "button"); }
template <std::derived_from<QWidget> W> W* realm_card_hover(W* w) { return with_hover(w, "realm-card"); }
template <std::derived_from<QWidget> W> W* minimize_hover(W* w) { return with_hover(w, "minimize"); }
template <std::derived_from<QWidget> W> W* close_hover(W* w) { return with_hover(w, "close"); }
// clang-format on

}  // namespace orvo::window
