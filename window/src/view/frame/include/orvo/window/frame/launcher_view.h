#pragma once
// The window's root view: the page host, the notice layer, the outline and
// the title bar, in that order from the bottom; never raised or lowered.

#include <QWidget>

#include <optional>

#include "orvo/window/core/ports.h"
#include "orvo/window/core/state.h"
#include "orvo/window/frame/view_actions.h"

namespace orvo::window {

class SignedInShell;
class StatusColumn;
struct EmbeddedImages;

class LauncherView : public QWidget, public View {
 public:
  // `holder`: the hidden widget that owns the inputs while no page shows
  // them; a piece that goes gives its inputs back to it.
  LauncherView(const EmbeddedImages& images, ViewActions actions, PageFactories factories, QWidget* holder,
               QWidget* parent = nullptr);
  void draw(const Launcher& launcher) override;

  StatusColumn* form_shell() const { return form_shell_; }
  SignedInShell* signed_in_shell() const { return signed_shell_; }
  QWidget* notice_layer() const { return notice_layer_; }

 protected:
  // Tab and Shift+Tab go to the Launcher's own order of inputs.
  bool focusNextPrevChild(bool next) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void replace_shell(bool form);
  void show_notice(bool shown);
  // Gives the widget's inputs back to the holder, then frees it later (a
  // running click handler may be inside it).
  void retire(QWidget* widget);

  const EmbeddedImages& images_;
  ViewActions actions_;
  PageFactories factories_;
  QWidget* holder_;
  QWidget* page_host_;
  QWidget* notice_layer_;
  QWidget* outline_;
  QWidget* title_bar_;
  QWidget* shell_ = nullptr;
  StatusColumn* form_shell_ = nullptr;
  SignedInShell* signed_shell_ = nullptr;
  PagePiece* notice_ = nullptr;
  std::optional<LauncherPage> page_;
  bool signed_in_background_ = false;
};

}  // namespace orvo::window
