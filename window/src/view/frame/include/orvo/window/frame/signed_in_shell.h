#pragma once
// The shell of Home and SettingsPage: the backdrop, the header, the body row
// and the footer.

#include <QWidget>

#include <functional>
#include <optional>

#include "orvo/window/core/state.h"
#include "orvo/window/frame/view_actions.h"

class QHBoxLayout;
class QPushButton;

namespace orvo::window {

class ActionButton;
class ElidedLabel;
class ImageBox;
class RealmColumn;
struct EmbeddedImages;

class SignedInShell : public QWidget {
 public:
  SignedInShell(const EmbeddedImages& images, ViewActions actions, PagePiece* footer, QWidget* parent = nullptr);
  // Puts the page's body in the body row and the page's header button in
  // the header; gives back the body before (the caller frees it), except
  // Home's: that one is kept, hidden, and shown again on the next Home in
  // place of a new one from `make`, so a return from Settings lays out no
  // patch note again.
  PagePiece* set_page(LauncherPage page, const std::function<PagePiece*(LauncherPage)>& make);
  void update_from(const Launcher& launcher);

  PagePiece* body() const { return body_; }
  PagePiece* footer() const { return footer_; }
  RealmColumn* realm_column() const { return realm_column_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  ViewActions actions_;
  ImageBox* backdrop_;
  QWidget* main_;
  QHBoxLayout* header_row_;
  ElidedLabel* account_;
  ActionButton* header_button_ = nullptr;
  QHBoxLayout* body_row_;
  PagePiece* body_ = nullptr;
  std::optional<LauncherPage> body_page_;
  PagePiece* kept_home_ = nullptr;
  RealmColumn* realm_column_;
  PagePiece* footer_;
};

}  // namespace orvo::window
