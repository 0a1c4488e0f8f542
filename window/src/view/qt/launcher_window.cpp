/*
 * Sizes and places the launcher window on a screen, and routes its Tab keys to a handler.
 */
#include "orvo/window/qt/launcher_window.h"

#include <algorithm>

namespace orvo::window {

QRect place_in(QSize wanted, const QRect& available) {
  // A wanted 1000x700 in a 500x400 area becomes 640x480, the least size; the centred left then
  // falls 70 px short of the area and is clamped to its edge.
  const QSize size = wanted.boundedTo(available.size()).expandedTo(least_window_size.boundedTo(wanted));
  const int left = available.left() + (available.width() - size.width()) / 2;
  const int top = available.top() + (available.height() - size.height()) / 2;
  return {QPoint(std::max(left, available.left()), std::max(top, available.top())), size};
}

LauncherWindow::LauncherWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

bool LauncherWindow::focusNextPrevChild(bool next) {
  if (on_tab_) on_tab_(!next);
  return true;
}

}  // namespace orvo::window
