#include "orvo/window/qt/launcher_window.h"

namespace orvo::window {

LauncherWindow::LauncherWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

bool LauncherWindow::focusNextPrevChild(bool next) {
  if (on_tab_) on_tab_(!next);
  return true;
}

}  // namespace orvo::window
