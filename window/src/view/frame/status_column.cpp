/*
 * Draws the form page on black: a glow band along the bottom edge, a character image at the left,
 * and a scrolling column near the right edge. The column holds the wordmark, a status row, a
 * spacer and, at index 3, the current form. set_form swaps that form. set_wordmark_height sizes
 * the wordmark. resizeEvent places the three layers by hand, since none of them is in a layout.
 */
#include "orvo/window/frame/status_column.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/elements/status_row.h"
#include "orvo/window/frame/view_actions.h"
#include "orvo/window/kit/colour.h"
#include "orvo/window/kit/images.h"
#include "orvo/window/kit/parts.h"

namespace orvo::window {

namespace {

// The form column is 390 wide and ends 56 from the right edge; the glow is 240 high.
constexpr int form_column_width = 390;
constexpr int form_column_right = 56;
constexpr int glow_height = 240;

}  // namespace

// SignIn 88, TwoFactorSignIn 92, every other page 60.
int wordmark_height(LauncherPage page) {
  switch (page) {
    case LauncherPage::SignIn: return 88;
    case LauncherPage::TwoFactorSignIn: return 92;
    default: return 60;
  }
}

StatusColumn::StatusColumn(const EmbeddedImages& images, QWidget* parent) : QWidget(parent) {
  set_part(this, part::form_shell);
  // The glow at the bottom edge to nothing at the top.
  glow_ = new GradientBand(part::glow, colour(colours::clear), colour(colours::glow), this);
  // Made after the glow, so it stacks above it; it takes no mouse events.
  character_ = new ImageBox(QStringLiteral("character"), images.character, ImageBox::Fit::Contain, this);
  character_->setAttribute(Qt::WA_TransparentForMouseEvents);
  form_column_ = column_scroll_area(element_id::form_column, 6, this);
  // Its bar runs up under the title bar: the style sheet starts it below.
  // Polished again (set_prop): the bar may be polished already.
  set_prop(form_column_->verticalScrollBar(), part_property, part_text(part::form_scroll_bar));
  column_ = scroll_column(*form_column_);
  column_->setContentsMargins(0, 18, 0, 10);
  // These widgets are made without a parent; insertWidget reparents them into the column's widget.
  wordmark_ = new ImageBox(QStringLiteral("wordmark"), images.wordmark, ImageBox::Fit::Contain);
  status_row_ = new StatusRow();
  auto* spacer = new QWidget();
  spacer->setFixedHeight(10);
  column_->insertWidget(0, wordmark_, 0, Qt::AlignHCenter);
  column_->insertWidget(1, status_row_, 0, Qt::AlignHCenter);
  column_->insertWidget(2, spacer);
  // Starts at SignIn's wordmark height.
  set_wordmark_height(88);
}

// Returns the replaced form for the caller to dispose of; the old one is only removed from the
// layout, not hidden. Passing the form already shown returns null, so the caller never disposes of
// the live one. A null form just clears the slot.
PagePiece* StatusColumn::set_form(PagePiece* form) {
  PagePiece* before = form_;
  if (before == form) return nullptr;
  if (before) column_->removeWidget(before);
  form_ = form;
  if (form_) {
    // Slot 3 follows the wordmark, the status row and the spacer.
    form_->setParent(form_column_->widget());
    column_->insertWidget(3, form_);
    form_->show();
  }
  return before;
}

void StatusColumn::set_wordmark_height(int height) {
  // The width is 2.32 times the height, rounded: 88 gives 204, 92 gives 213, 60 gives 139.
  const QSize size(static_cast<int>(std::lround(2.32 * height)), height);
  // When size and minimum already match, repeated calls change nothing.
  if (wordmark_->size() != size || wordmark_->minimumSize() != size) wordmark_->setFixedSize(size);
}

void StatusColumn::resizeEvent(QResizeEvent*) {
  glow_->setGeometry(0, height() - glow_height, width(), glow_height);
  // As high as the window and 1.04 times as wide, so it keeps its shape.
  character_->setGeometry(0, 0, static_cast<int>(1.04 * height()), height());
  // For example, a width of 1280 puts the column at x = 1280 - 56 - 390 = 834.
  form_column_->setGeometry(width() - form_column_right - form_column_width, 0, form_column_width, height());
}

void StatusColumn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), colour(colours::black));
}

StatusColumn* status_column(const EmbeddedImages& images, QWidget* parent) { return new StatusColumn(images, parent); }

}  // namespace orvo::window
