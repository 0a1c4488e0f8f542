/*
 * Builds the two-service status row and its own tip popup. show_statuses() stores both statuses in
 * tip_ and updates the dots and labels. A ToolTip event builds a fresh popup from tip_ with
 * status_tip_render(), sizes it to its height at its fixed width, and places it with tip_place()
 * inside tip_bounds(). Leave, hide and the next ToolTip close it. The popup is a child of the row
 * with tool-tip window flags, so it is deleted with the row if not closed first.
 */
#include "orvo/window/elements/status_row.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/kit/parts.h"
#include "orvo/window/texts/texts.h"

namespace orvo::window {

namespace {

// One tip section: the dot and title on a row, the wrapped text below it. The text is indented 14
// px, the 7 px dot plus the 7 px spacing, so it starts under the title.
QWidget* tip_section(const char* title, ServiceLevel level, const std::string& text, QWidget* parent) {
  auto* section = new QWidget(parent);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  auto* top = new QHBoxLayout();
  top->setSpacing(7);
  top->addWidget(status_dot(level, section), 0, Qt::AlignVCenter);
  auto* heading_label = new QLabel(QString::fromLatin1(title), section);
  heading_label->setTextFormat(Qt::PlainText);
  set_part(heading_label, part::tip_title);
  heading_label->setFont(cinzel_font(700, 11));
  top->addWidget(heading_label, 1, Qt::AlignVCenter);
  column->addLayout(top);
  auto* body = new WrapLabel(qtext(text), section);
  set_part(body, part::tip_text);
  body->setFont(app_font(12));
  body->setContentsMargins(14, 0, 0, 0);
  column->addWidget(body);
  return section;
}

// The window's own rectangle on the screen, cut to the screen's free area:
// a tip that leaves the window is cut off by it on some desktops.
QRect tip_bounds(const QWidget& row, QPoint global) {
  // Starts from the top-level window's rectangle in global coordinates.
  const QWidget* top = row.window();
  QRect bounds(top->mapToGlobal(QPoint(0, 0)), top->size());
  if (const QScreen* screen = QGuiApplication::screenAt(global)) {
    // An empty intersection, or no screen under the pointer, keeps the window's rectangle as it
    // is.
    const QRect on_screen = bounds & screen->availableGeometry();
    if (!on_screen.isEmpty()) bounds = on_screen;
  }
  return bounds;
}

}  // namespace

// For example, pointer (100, 100), size 290 × 80, bounds (0, 0, 400, 300): the place starts at
// (112, 116), and its right edge 401 passes 399. It flips to end at x 88, so its left is -201.
// Then it is moved to left 0, overlapping the pointer.
QRect tip_place(QPoint pointer, QSize size, QRect bounds) {
  QRect place(pointer + QPoint(12, 16), size);
  if (place.right() > bounds.right()) place.moveRight(pointer.x() - 12);
  if (place.bottom() > bounds.bottom()) place.moveBottom(pointer.y() - 4);
  // Where neither side has room, the edge it would cross: the tip's start
  // and top stay in sight.
  if (place.right() > bounds.right()) place.moveRight(bounds.right());
  if (place.left() < bounds.left()) place.moveLeft(bounds.left());
  if (place.bottom() > bounds.bottom()) place.moveBottom(bounds.bottom());
  if (place.top() < bounds.top()) place.moveTop(bounds.top());
  return place;
}

QFrame* status_tip_render(const StatusTip& tip, QWidget* parent) {
  auto* frame = new QFrame(parent);
  set_id_and_part(frame, element_id::status_tip);
  // The fixed width is what open_popup asks heightForWidth for.
  frame->setFixedWidth(290);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(10);
  column->addWidget(tip_section("LOGIN SERVICE", tip.login_level, tip.login_text, frame));
  column->addWidget(tip_section("REALM MANAGER", tip.realm_manager_level, tip.realm_manager_text, frame));
  return frame;
}

StatusRow::StatusRow(QWidget* parent) : QFrame(parent) {
  set_id_and_part(this, element_id::system_status);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 3, 10, 3);
  row->setSpacing(18);
  // Index 0 is the login service, 1 the realm manager, the same order show_statuses uses.
  for (std::size_t i = 0; i < 2; ++i) {
    auto* item = new QHBoxLayout();
    item->setSpacing(6);
    dots_[i] = status_dot(ServiceLevel::Checking, this);
    labels_[i] = new QLabel(this);
    labels_[i]->setTextFormat(Qt::PlainText);
    set_part(labels_[i], part::status_label);
    labels_[i]->setProperty("kind", QStringLiteral("checking"));
    labels_[i]->setFont(app_font(12));
    item->addWidget(dots_[i], 0, Qt::AlignVCenter);
    item->addWidget(labels_[i], 0, Qt::AlignVCenter);
    row->addLayout(item);
  }
  // Fills tip_, dots and labels from default statuses at once, so the row never shows empty
  // labels.
  show_statuses(ServiceStatus{}, ServiceStatus{});
}

void StatusRow::show_statuses(const ServiceStatus& login, const ServiceStatus& realm_manager) {
  tip_ = StatusTip{login.text, login.level, realm_manager.text, realm_manager.level};
  const auto texts = status_labels(login.level, realm_manager.level);
  const std::array levels{login.level, realm_manager.level};
  for (std::size_t i = 0; i < 2; ++i) {
    dots_[i]->set_fill(level_colour(levels[i]));
    const QString text = qtext(texts[i]);
    // Unchanged text is not set again, so redrawing the same status costs no relayout.
    if (labels_[i]->text() != text) labels_[i]->setText(text);
    set_prop(labels_[i], "kind", QString::fromLatin1(level_name(levels[i])));
  }
}

// popup_ stays set while hidden until close_popup clears it, so visibility decides the answer.
QWidget* StatusRow::popup() const { return popup_ && popup_->isVisible() ? popup_ : nullptr; }

bool StatusRow::event(QEvent* event) {
  switch (event->type()) {
    // Consumed with true, so the default tool-tip handling never runs; each ToolTip event rebuilds
    // the popup at the new pointer. Leave falls through to QFrame as well.
    case QEvent::ToolTip: open_popup(static_cast<QHelpEvent*>(event)->globalPos()); return true;
    case QEvent::Leave: close_popup(); break;
    default: break;
  }
  return QFrame::event(event);
}

void StatusRow::hideEvent(QHideEvent* event) {
  close_popup();
  QFrame::hideEvent(event);
}

void StatusRow::open_popup(QPoint global) {
  // Only one popup exists at a time.
  close_popup();
  popup_ = status_tip_render(tip_, this);
  // A child with tool-tip window flags becomes its own top-level window; it takes no focus, no
  // activation and no mouse input.
  popup_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  popup_->setAttribute(Qt::WA_ShowWithoutActivating);
  popup_->setAttribute(Qt::WA_TransparentForMouseEvents);
  popup_->setFocusPolicy(Qt::NoFocus);
  // The height for its fixed width: adjustSize takes the height of the texts
  // laid out on one line, and would cut every text that wraps.
  popup_->resize(popup_->width(), popup_->heightForWidth(popup_->width()));
  // Global coordinates, since the popup is a top-level window.
  popup_->move(tip_place(global, popup_->size(), tip_bounds(*this, global)).topLeft());
  popup_->show();
}

void StatusRow::close_popup() {
  if (!popup_) return;
  popup_->hide();
  // Hidden at once and deleted later; clearing popup_ makes a second close do nothing.
  popup_->deleteLater();
  popup_ = nullptr;
}

}  // namespace orvo::window
