#pragma once
// The top-level window's Tab: every Tab and Shift+Tab (Backtab) reaches
// focusNextPrevChild, which hands it to the Launcher's focus_next_input and
// swallows it, so the focus moves only along the page's inputs.

#include <functional>

#include <QRect>
#include <QSize>
#include <QWidget>

namespace orvo::window {

// Where a window of `size` opens in a screen's free area: centred, but never
// past its top or left edge, so that on a screen smaller than the window the
// title bar (moving, minimise, close) stays on the screen and the rest runs
// off its right and bottom edges.
QRect place_in(QSize size, const QRect& available);

class LauncherWindow : public QWidget {
 public:
  explicit LauncherWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);
  // backwards: Shift+Tab. Unset: Tab is swallowed and does nothing.
  void on_tab(std::function<void(bool backwards)> handler) { on_tab_ = std::move(handler); }

 protected:
  bool focusNextPrevChild(bool next) override;

 private:
  std::function<void(bool)> on_tab_;
};

}  // namespace orvo::window
