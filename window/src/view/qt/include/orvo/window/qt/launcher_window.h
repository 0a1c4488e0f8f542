#pragma once
// The top-level window's Tab: every Tab and Shift+Tab (Backtab) reaches
// focusNextPrevChild, which hands it to the Launcher's focus_next_input and
// swallows it, so the focus moves only along the page's inputs.

#include <functional>

#include <QRect>
#include <QSize>
#include <QWidget>

namespace orvo::window {

// The least a window shrinks to: its pages lay out every control in it (the
// middle scrolls).
inline constexpr QSize least_window_size(640, 480);

// Where a window of `size` opens in a screen's free area, and how large:
// centred, and on a smaller area as large as the area (but never below
// least_window_size), so every control is on the screen; never past the
// area's top or left edge, so that on a screen smaller still the title bar
// (moving, minimise, close) stays on it and the rest runs off its right and
// bottom edges.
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
