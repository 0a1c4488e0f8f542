#pragma once
// The form shell of the four account pages: a glow, the character picture
// and the form column (wordmark, status row, the page's form).

#include <QWidget>

#include "orvo/window/core/state.h"

class QScrollArea;
class QVBoxLayout;

namespace orvo::window {

class ImageBox;
class PagePiece;
class StatusRow;
struct EmbeddedImages;

// 204 × 88 on SignIn, 213 × 92 on TwoFactorSignIn, 139 × 60 on SignUp and Reset.
int wordmark_height(LauncherPage page);

class StatusColumn : public QWidget {
 public:
  explicit StatusColumn(const EmbeddedImages& images, QWidget* parent = nullptr);
  // Puts the form under the spacer; the one before is given back (the
  // caller frees it), nullptr for none.
  PagePiece* set_form(PagePiece* form);
  PagePiece* form() const { return form_; }
  void set_wordmark_height(int height);
  StatusRow* status_row() const { return status_row_; }
  QScrollArea* form_column() const { return form_column_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* glow_;
  ImageBox* character_;
  QScrollArea* form_column_;
  QVBoxLayout* column_;
  ImageBox* wordmark_;
  StatusRow* status_row_;
  PagePiece* form_ = nullptr;
};

StatusColumn* status_column(const EmbeddedImages& images, QWidget* parent = nullptr);

}  // namespace orvo::window
