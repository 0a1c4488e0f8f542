#include "page_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/kit/colour.h"
#include "orvo/window/kit/parts.h"
#include "orvo/window/model/view_model.h"

namespace orvo::window {

using namespace page_parts;

namespace {

class Footer final : public PagePiece {
 public:
  explicit Footer(const ViewActions& actions) {
    set_part(this, part::footer);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(22);
    auto* left = new QWidget(this);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    // Centred between two stretches: a column as high as the go button
    // would otherwise spread its items apart when the bar is hidden.
    column->addStretch(1);
    status_ = new WrapLabel(QString(), left);
    set_part(status_, part::status_line);
    status_->setFont(app_font(14));
    // A sentence around a long folder would otherwise grow the footer over
    // the panels; the log keeps the whole text.
    status_->set_max_lines(2);
    column->addWidget(status_);
    track_ = new ProgressTrack(left);
    column->addWidget(track_);
    // The second action's row keeps its height while no link shows, so the
    // status line and the bar stay where they are when the window turns
    // busy.
    links_ = new QWidget(left);
    auto* links = new QHBoxLayout(links_);
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(0);
    not_now_ = text_link(element_id::not_now, "Not now", links_);
    check_updates_ = text_link(element_id::check_updates, "Check for updates", links_);
    for (QPushButton* link : {not_now_, check_updates_}) {
      on_click(link, actions);
      links->addWidget(link);
      link->hide();
    }
    links->addStretch(1);
    QSizePolicy kept = links_->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    links_->setSizePolicy(kept);
    column->addWidget(links_);
    column->addStretch(1);
    // As high as a one-line status, the bar and the link with their gaps in
    // every state, so the footer (and the panels' bottom edge above it)
    // keeps one height while the bar comes and goes; a longer status still
    // grows it.
    left->setMinimumHeight(status_->heightForWidth(QWIDGETSIZE_MAX) + 9 + track_->height() + 9 +
                           check_updates_->sizeHint().height());
    QSizePolicy grow(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grow.setHorizontalStretch(1);
    left->setSizePolicy(grow);
    row->addWidget(left, 1);
    go_ = action_button(element_id::go, "...", false, 58, 24, this);
    go_->setFixedWidth(220);
    on_click(go_, actions);
    row->addWidget(go_, 0, Qt::AlignVCenter);
  }

  void update_from(const Launcher& launcher) override {
    const FooterView view = footer_view(footer_input(launcher));
    set_button(go_, view.go_label, view.go_enabled);
    status_->set_text(q(view.status));
    set_prop(status_, "alarm", view.status_colour == alarm_colour);
    set_shown(track_, view.bar_shown);
    track_->set_fraction(view.fraction);
    const bool not_now = view.second && view.second->id == element_id::not_now;
    const bool check_updates = view.second && view.second->id == element_id::check_updates;
    set_shown(not_now_, not_now);
    set_shown(check_updates_, check_updates);
    set_shown(links_, not_now || check_updates);
  }

 private:
  WrapLabel* status_;
  ProgressTrack* track_;
  QWidget* links_;
  QPushButton* not_now_;
  QPushButton* check_updates_;
  ActionButton* go_;
};

}  // namespace

PagePiece* page_parts::new_footer(const ViewActions& actions) { return new Footer(actions); }

ProgressTrack::ProgressTrack(QWidget* parent) : QWidget(parent) {
  set_part(this, part::progress_track);
  setProperty("shows", QStringLiteral("fill 0"));
  setFixedHeight(10);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressTrack::set_fraction(double fraction) {
  if (fraction == fraction_) return;
  fraction_ = fraction;
  setProperty("shows", QStringLiteral("fill %1").arg(fraction, 0, 'g', 4));
  update();
}

void ProgressTrack::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(colour(colours::border), 1));
  painter.setBrush(colour(colours::background));
  painter.drawRoundedRect(track, 5, 5);
  // The fill lies inside the 1 px border, so the border stays whole at
  // every fraction; its corners follow the border's inner curve.
  const QRectF inner = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double width = std::clamp(fraction_, 0.0, 1.0) * inner.width();
  if (width <= 0.0) return;
  const QRectF fill(inner.topLeft(), QSizeF(width, inner.height()));
  QLinearGradient gradient(fill.topLeft(), fill.topRight());
  gradient.setColorAt(0, colour(colours::burnt_orange));
  gradient.setColorAt(1, colour(colours::gold));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRoundedRect(fill, 4, 4);
}

}  // namespace orvo::window
