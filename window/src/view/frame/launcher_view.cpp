#include "orvo/window/frame/launcher_view.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/core/launcher.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/elements/status_row.h"
#include "orvo/window/frame/signed_in_shell.h"
#include "orvo/window/frame/status_column.h"
#include "orvo/window/kit/colour.h"
#include "orvo/window/kit/hover.h"
#include "orvo/window/kit/parts.h"

namespace orvo::window {

namespace {

bool is_form_page(LauncherPage page) { return page != LauncherPage::Home && page != LauncherPage::SettingsPage; }

// 1 px of the border colour on all four sides; takes no clicks.
class Outline : public QWidget {
 public:
  explicit Outline(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    set_part(this, part::outline);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(QPen(colour(colours::border), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

// "drag": the system's move of the window, else the window follows the
// pointer until the release.
class DragArea : public QWidget {
 public:
  explicit DragArea(QWidget* parent) : QWidget(parent) {
    set_id_and_part(this, element_id::drag);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    event->accept();
    QWindow* handle = window()->windowHandle();
    if (handle && handle->startSystemMove()) return;
    grab_ = event->globalPosition().toPoint();
    window_at_ = window()->pos();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!grab_) return;
    window()->move(window_at_ + (event->globalPosition().toPoint() - *grab_));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) grab_.reset();
  }

 private:
  std::optional<QPoint> grab_;
  QPoint window_at_;
};

// Qt shows a widget added to a visible parent's layout through a queued
// call, and redoes a layout whose content changed on a later pass of the
// event loop; the repaint asked for meanwhile may come first, and draw a
// frame with half a page (a header without its button, an account name cut
// to nothing, a column not placed yet). Both are done here, at once: the
// widgets Qt would show are shown, then each layout is laid out from the top
// down, so the next paint shows the whole page.
void complete_now(QWidget& widget) {
  for (QObject* object : widget.children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child && !child->isWindow() && child->isHidden() && child->testAttribute(Qt::WA_LaidOut) &&
        !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
      child->show();
    }
  }
  if (QLayout* layout = widget.layout()) layout->activate();
  for (QObject* object : widget.children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child && !child->isWindow() && child->isVisible()) complete_now(*child);
  }
}

}  // namespace

LauncherView::LauncherView(const EmbeddedImages& images, ViewActions actions, PageFactories factories, QWidget* holder,
                           QWidget* parent)
    : QWidget(parent),
      images_(images),
      actions_(std::move(actions)),
      factories_(std::move(factories)),
      holder_(holder) {
  setObjectName(qtext(element_id::launcher));
  // Made once, in this order: later children lie on top.
  page_host_ = new QWidget(this);
  set_part(page_host_, part::page_host);
  auto* host = new QVBoxLayout(page_host_);
  host->setContentsMargins(0, 0, 0, 0);
  notice_layer_ = new QWidget(this);
  set_part(notice_layer_, part::notice_layer);
  auto* layer = new QVBoxLayout(notice_layer_);
  layer->setContentsMargins(0, 0, 0, 0);
  notice_layer_->hide();
  outline_ = new Outline(this);

  title_bar_ = new QWidget(this);
  set_part(title_bar_, part::title_bar);
  auto* bar = new QHBoxLayout(title_bar_);
  bar->setContentsMargins(0, 0, 10, 0);
  bar->setSpacing(6);
  bar->addWidget(new DragArea(title_bar_), 1);
  TitleButton* minimize = title_button(element_id::minimize, TitleRole::Minimize, title_bar_);
  minimize_hover(minimize);
  TitleButton* close = title_button(element_id::close, TitleRole::Close, title_bar_);
  close->setText(QStringLiteral("\u00D7"));
  close->setFont(app_font(16));
  close_hover(close);
  for (TitleButton* button : {minimize, close}) {
    QObject::connect(button, &QPushButton::clicked, button, [click = actions_.click, button] {
      if (click) click(button->objectName().toStdString());
    });
    bar->addWidget(button, 0, Qt::AlignVCenter);
  }
}

void LauncherView::draw(const Launcher& launcher) {
  const LauncherState& state = launcher.state();
  const bool form = is_form_page(state.page);
  if (!shell_ || (form_shell_ != nullptr) != form) replace_shell(form);
  if (page_ != state.page) {
    if (form_shell_) {
      PagePiece* piece = factories_.form ? factories_.form(state.page) : nullptr;
      retire(form_shell_->set_form(piece));
      form_shell_->set_wordmark_height(wordmark_height(state.page));
    } else {
      retire(signed_shell_->set_page(state.page, factories_.body));
    }
    page_ = state.page;
  }
  if (signed_in_background_ == form) {
    signed_in_background_ = !form;
    update();
  }
  show_notice(state.notice.has_value());

  if (form_shell_) {
    form_shell_->status_row()->show_statuses(state.login_status, state.realm_manager_status);
    if (PagePiece* piece = form_shell_->form()) piece->update_from(launcher);
  } else {
    signed_shell_->update_from(launcher);
  }
  if (notice_ && notice_layer_->isVisible()) notice_->update_from(launcher);
  // Twice: a layout done once may change the size a parent asks of it.
  if (isVisible()) {
    complete_now(*this);
    complete_now(*this);
  }
}

void LauncherView::replace_shell(bool form) {
  retire(shell_);
  form_shell_ = nullptr;
  signed_shell_ = nullptr;
  page_.reset();
  if (form) {
    form_shell_ = status_column(images_, page_host_);
    shell_ = form_shell_;
  } else {
    PagePiece* footer = factories_.footer ? factories_.footer() : nullptr;
    signed_shell_ = new SignedInShell(images_, actions_, footer, page_host_);
    shell_ = signed_shell_;
  }
  page_host_->layout()->addWidget(shell_);
  shell_->show();
}

void LauncherView::show_notice(bool shown) {
  if (shown && !notice_ && factories_.notice) {
    notice_ = factories_.notice();
    if (notice_) {
      notice_->setParent(notice_layer_);
      notice_layer_->layout()->addWidget(notice_);
    }
  }
  const bool visible = shown && notice_ != nullptr;
  if (notice_layer_->isVisible() != visible) notice_layer_->setVisible(visible);
}

void LauncherView::retire(QWidget* widget) {
  if (!widget) return;
  for (QLineEdit* input : widget->findChildren<QLineEdit*>()) {
    input->hide();
    input->setParent(holder_);
  }
  widget->hide();
  widget->deleteLater();
}

bool LauncherView::focusNextPrevChild(bool next) {
  if (actions_.focus_next_input) actions_.focus_next_input(!next);
  return true;
}

void LauncherView::resizeEvent(QResizeEvent*) {
  page_host_->setGeometry(rect());
  notice_layer_->setGeometry(rect());
  outline_->setGeometry(rect());
  title_bar_->setGeometry(0, 0, width(), 36);
}

void LauncherView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), colour(signed_in_background_ ? colours::popover : colours::black));
}

}  // namespace orvo::window
