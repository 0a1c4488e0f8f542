/*
 * Builds the kick notice: a full-page overlay holding a fixed-width card with a heading, a column
 * of text lines and a right-aligned Continue button, whose click reaches the actions' click
 * handler under the button's object name. update_from reads the Launcher's notice, turns it into
 * texts with notice_texts at the Launcher's unix time, and reuses or adds line labels to match.
 * While it shows, the overlay holds the keyboard focus and accepts the mouse, wheel and key events
 * that reach it, and it swallows Tab.
 */
#include "page_parts.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <vector>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/core/launcher.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/kit/parts.h"
#include "orvo/window/model/view_model.h"

namespace orvo::window {

using namespace page_parts;

namespace {

// Over every page: takes every press, release and wheel turn, and the
// keyboard's focus while it shows, so nothing beneath reacts.
class KickNoticeOverlay final : public PagePiece {
 public:
  explicit KickNoticeOverlay(const ViewActions& actions) {
    set_id_and_part(this, element_id::notice);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    auto* centre = new QVBoxLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);
    card_ = panel(this);
    card_->setObjectName(qtext(element_id::notice_card));
    card_->setFixedWidth(460);
    set_gap(*card_, 14);
    set_padding(*card_, 26);
    heading_ = heading(QString(), card_);
    column_of(*card_)->addWidget(heading_);
    lines_ = new QVBoxLayout();
    lines_->setSpacing(14);
    column_of(*card_)->addLayout(lines_);
    ActionButton* go_on = action_button(element_id::notice_continue, "Continue", true, 42, 16);
    on_click(go_on, actions);
    end_ = row_of({go_on}, Align::Right);
    end_->layout()->setContentsMargins(0, 6, 0, 0);
    column_of(*card_)->addWidget(end_);
    centre->addWidget(card_, 0, Qt::AlignCenter);
  }

  void update_from(const Launcher& launcher) override {
    const auto& notice = launcher.state().notice;
    // With no notice nothing is touched, so the labels keep the texts of the last notice shown.
    if (!notice) return;
    const NoticeTexts texts = notice_texts(*notice, launcher.unix_now());
    set_text(heading_, q(texts.heading));
    // Labels are only added, never removed: for 3 labels and a 2-line notice, labels 0 and 1 get
    // the lines and label 2 is hidden.
    while (labels_.size() < texts.lines.size()) {
      labels_.push_back(text(QString(), 14, Tone::Parchment, card_));
      // Before "Continue" among the card's children too, as a screen reader
      // reads them.
      labels_.back()->stackUnder(end_);
      lines_->addWidget(labels_.back());
    }
    for (std::size_t i = 0; i < labels_.size(); ++i) {
      const bool used = i < texts.lines.size();
      set_shown(labels_[i], used);
      if (used) labels_[i]->set_text(q(texts.lines[i]));
    }
    // Takes the focus back whenever the visible overlay has lost it, so keys keep landing here
    // rather than on an input beneath.
    if (!hasFocus() && isVisible()) setFocus(Qt::OtherFocusReason);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    PagePiece::showEvent(event);
    // Taking the focus on show pulls it away from any input on the page beneath.
    setFocus(Qt::OtherFocusReason);
  }
  void hideEvent(QHideEvent* event) override {
    PagePiece::hideEvent(event);
    // After "Continue" no input has the focus.
    if (QWidget* focused = window()->focusWidget(); focused && focused != this) focused->clearFocus();
    // The overlay gives up its own focus last, after any other focused widget in the window has
    // already been cleared.
    clearFocus();
  }
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
  void wheelEvent(QWheelEvent* event) override { event->accept(); }
  void keyPressEvent(QKeyEvent* event) override { event->accept(); }
  void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }
  // Returns true without moving the focus, so Tab and Shift+Tab cannot carry the focus off the
  // overlay.
  bool focusNextPrevChild(bool) override { return true; }

 private:
  QFrame* card_;
  QLabel* heading_;
  QVBoxLayout* lines_;
  QWidget* end_;
  std::vector<WrapLabel*> labels_;
};

}  // namespace

PagePiece* page_parts::new_kick_notice(const ViewActions& actions) { return new KickNoticeOverlay(actions); }

}  // namespace orvo::window
