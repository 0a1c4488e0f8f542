#pragma once
// The top-level window's Tab: every Tab and Shift+Tab (Backtab) reaches
// focusNextPrevChild, which hands it to the Launcher's focus_next_input and
// swallows it, so the focus moves only along the page's inputs.

#include <functional>

#include <QWidget>

namespace orvo::window {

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
