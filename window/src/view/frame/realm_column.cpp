/*
 * Shows the home page's realm list and switches it between four cases: realm cards, an unreachable
 * section with a retry link, an empty section, and three fading placeholder rows.
 * RealmColumn::update_from picks the case from the launcher state, and `enter` clears the list
 * only when the case changes, so repeated draws in one case reuse their widgets. Every widget in
 * the list sits in the scroll area's column layout. It is tracked in `cards_` or `others_`, and
 * `clear_list` hides and frees those later. The list area lays a fade band over the bottom of the
 * scroll area. The column's bottom margin is the same 22 px, so the last row can scroll out from
 * under the fade.
 */
#include "orvo/window/frame/realm_column.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/core/launcher.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/kit/colour.h"
#include "orvo/window/kit/hover.h"
#include "orvo/window/kit/images.h"
#include "orvo/window/kit/parts.h"
#include "orvo/window/texts/texts.h"

namespace orvo::window {

namespace {

// Online, and any value not listed, give empty text. `set` hides the label for Online, so that
// text never shows.
const char* status_label_text(proto::ListingStatus status) {
  switch (status) {
    case proto::ListingStatus::Full: return "Full";
    case proto::ListingStatus::Offline: return "Offline";
    case proto::ListingStatus::Maintenance: return "Maintenance";
    case proto::ListingStatus::Online: break;
  }
  return "";
}

// The list area: the list fills it, the fade lies over its bottom 22 px.
class ListArea : public QWidget {
 public:
  // The fade is parented after the list, so it is the later child and paints on top. A minimum
  // height of 0 lets the column shrink below the height of its content.
  ListArea(QWidget* list, QWidget* fade, QWidget* parent) : QWidget(parent), list_(list), fade_(fade) {
    list_->setParent(this);
    fade_->setParent(this);
    setMinimumHeight(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  }

 protected:
  // For example, at a height of 400 the fade covers y 378 to 400 across the full width.
  void resizeEvent(QResizeEvent*) override {
    list_->setGeometry(rect());
    fade_->setGeometry(0, height() - 22, width(), 22);
  }

 private:
  QWidget* list_;
  QWidget* fade_;
};

// With no session an empty character list is passed. It is static so the reference stays valid
// after the conditional.
std::vector<RealmCard> played_cards(const LauncherState& state) {
  static const std::vector<launcher::RealmCharacter> none;
  const auto& characters = state.session ? state.session->session.characters : none;
  return pick_play_realm(state.realm_rows, characters, state.settings.realm);
}

constexpr int skeleton_height = 68;  // 1 + 11 + 44 (the bar column) + 11 + 1

}  // namespace

// RealmCardWidget

RealmCardWidget::RealmCardWidget(ViewActions actions, QWidget* parent) : QFrame(parent), actions_(std::move(actions)) {
  // The properties get their unselected, online values here, so style rules keyed on them apply
  // before the first `set`.
  set_part(this, part::realm_card);
  setProperty("selected", false);
  setProperty("status", QStringLiteral("online"));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 9, 12, 9);
  row->setSpacing(9);
  dot_ = new Dot(8, false, this);
  name_ = new ElidedLabel(this);
  set_part(name_, part::realm_name);
  name_->setProperty("selected", false);
  name_->setProperty("status", QStringLiteral("online"));
  name_->setFont(cinzel_font(700, 15));
  status_ = new QLabel(this);
  status_->setTextFormat(Qt::PlainText);
  set_part(status_, part::realm_status);
  status_->setProperty("status", QStringLiteral("online"));
  status_->setFont(app_font(12));
  status_->hide();
  row->addWidget(dot_, 0, Qt::AlignVCenter);
  row->addWidget(name_, 1, Qt::AlignVCenter);
  row->addWidget(status_, 0, Qt::AlignVCenter);
  realm_card_hover(this);
}

// An unnamed card gets an empty object name, so only the first card of each id can be found by its
// element id.
void RealmCardWidget::set(const RealmCard& card, bool named) {
  const QString id = named ? qtext(element_id::realm_card(card.id)) : QString();
  // Each property is written only when it differs from the current value.
  if (objectName() != id) setObjectName(id);
  const QString status = QString::fromLatin1(status_name(card.status));
  set_prop(this, "selected", card.selected);
  set_prop(this, "status", status);
  set_prop(name_, "selected", card.selected);
  set_prop(name_, "status", status);
  set_prop(status_, "status", status);
  // The selected card's 2 px border lies inside the same box: its padding
  // gives up the extra pixel, so the cards below never move on a click.
  const QMargins padding = card.selected ? QMargins(11, 8, 11, 8) : QMargins(12, 9, 12, 9);
  if (layout()->contentsMargins() != padding) layout()->setContentsMargins(padding);
  // A selected card keeps its own look under the pointer.
  if (card.selected)
    set_prop(this, "hover", QVariant());
  else
    realm_card_hover(this);
  dot_->set_fill(realm_dot_colour(card.status));
  name_->set_full_text(qtext(shown_realm_name(card.name)));
  const QString label = QString::fromLatin1(status_label_text(card.status));
  if (status_->text() != label) status_->setText(label);
  // The label shows only for a non-Online status.
  status_->setVisible(card.status != proto::ListingStatus::Online);
  // Stored last, so a later click reports the id of the latest card.
  card_ = card;
}

void RealmCardWidget::mousePressEvent(QMouseEvent* event) {
  // Any press other than a left press clears `pressed_`, so a right press followed by a left
  // release does not click.
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void RealmCardWidget::mouseReleaseEvent(QMouseEvent* event) {
  // The release must land inside the card. For example, a press that is dragged off and released
  // at x = -3 is dropped.
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (click && actions_.click_realm) actions_.click_realm(card_.id);
}

RealmCardWidget* realm_card(const RealmCard& card, ViewActions actions, QWidget* parent) {
  auto* widget = new RealmCardWidget(std::move(actions), parent);
  // Cards made here are always named. RealmColumn::show_cards builds its own cards and names only
  // the first of each id.
  widget->set(card, true);
  return widget;
}

// RealmSkeleton

RealmSkeleton::RealmSkeleton(std::shared_ptr<const EmbeddedImage> emblem, unsigned index, QWidget* parent)
    : QWidget(parent), emblem_(std::move(emblem)), opacity_(1.0 - 0.25 * index) {
  // The opacity falls 0.25 per index: 0 gives 1.0, 1 gives 0.75, 2 gives 0.5. The property keeps
  // it as text, such as "skeleton 0.75".
  set_part(this, part::realm_skeleton);
  setProperty("shows", QStringLiteral("skeleton %1").arg(opacity_));
  setFixedHeight(skeleton_height);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize RealmSkeleton::sizeHint() const { return {234, skeleton_height}; }
QSize RealmSkeleton::minimumSizeHint() const { return {0, skeleton_height}; }

// A resize drops the cached picture, so the next paint rebuilds it at the new size.
void RealmSkeleton::resizeEvent(QResizeEvent*) { cached_ = QPixmap(); }

// The whole row at full opacity; the group's opacity is laid over it once.
void RealmSkeleton::paint_whole(QPainter& painter) const {
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1 px pen on whole pixels, so the edge stays sharp.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, colour(colours::card_top));
  gradient.setColorAt(1, colour(colours::card_bottom));
  painter.setPen(QPen(colour(colours::section_edge), 1));
  painter.setBrush(gradient);
  painter.drawRoundedRect(box, 6, 6);

  // The content sits 12 px inside the left border and 14 px inside the right. The 30 × 35 emblem
  // is centred on `middle`.
  const int inner_left = 1 + 12;
  const int inner_right = width() - 1 - 14;
  const int middle = height() / 2;
  if (emblem_) {
    painter.save();
    painter.setOpacity(0.35);
    emblem_->renderer()->render(&painter, QRectF(inner_left, middle - 17.5, 30, 35));
    painter.restore();
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour(colours::skeleton_bar));
  // In a column narrower than the widest bar the three shrink together, so
  // they keep their uneven look (cut one by one they all came out as wide
  // as the column); the right column stays inside the card.
  const int right_width = 64;
  const int grow_left = inner_left + 30 + 14;
  // At the hinted width of 234: inner_right is 219 and grow_left is 57. grow_width is 219 − 64 −
  // 14 − 57 = 84, so the scale is 84/190 ≈ 0.44 and the bars are about 57, 84 and 66 px wide.
  const double grow_width = std::max(0, inner_right - right_width - 14 - grow_left);
  const double widths[] = {130, 190, 150};
  const double scale = std::min(1.0, grow_width / 190.0);
  const int heights[] = {12, 8, 8};
  // The three bars and two 8 px gaps span 12 + 8 + 8 + 8 + 8 = 44 px, from middle − 22 to middle +
  // 22.
  int y = middle - 22;
  for (int i = 0; i < 3; ++i) {
    painter.drawRoundedRect(QRectF(grow_left, y, widths[i] * scale, heights[i]), 2, 2);
    y += heights[i] + 8;
  }
  // The two right bars are 7 px tall with a 9 px gap, and both are right-aligned to inner_right.
  const int right_top = middle - 11;
  painter.drawRoundedRect(QRectF(inner_right - 64, right_top, 64, 7), 2, 2);
  painter.drawRoundedRect(QRectF(inner_right - 48, right_top + 7 + 9, 48, 7), 2, 2);
}

void RealmSkeleton::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  // The picture is built at device pixels, one time per size. The row's opacity is then applied
  // once to the whole picture, so overlapping shapes do not show through each other.
  if (cached_.isNull()) {
    cached_ = QPixmap(size() * ratio);
    cached_.setDevicePixelRatio(ratio);
    cached_.fill(Qt::transparent);
    QPainter whole(&cached_);
    paint_whole(whole);
  }
  QPainter painter(this);
  painter.setOpacity(opacity_);
  painter.drawPixmap(0, 0, cached_);
}

RealmSkeleton* realm_skeleton(const EmbeddedImages& images, unsigned index, QWidget* parent) {
  // Every placeholder uses the offline emblem.
  return new RealmSkeleton(images.emblem_offline, index, parent);
}

// RealmListSection

RealmListSection::RealmListSection(std::shared_ptr<const EmbeddedImage> emblem, QWidget* parent) : QFrame(parent) {
  set_part(this, part::realm_list_section);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(20, 26, 20, 26);
  column_->setSpacing(6);
  // The emblem is held at 48 × 56 and centred, with 4 px before the heading.
  auto* image = new ImageBox(QStringLiteral("emblem-offline"), std::move(emblem), ImageBox::Fit::Contain, this);
  image->setFixedSize(48, 56);
  column_->addWidget(image, 0, Qt::AlignHCenter);
  column_->addSpacing(4);
  // Wrapped: a heading wider than the column must not widen the list.
  heading_ = new WrapLabel({}, this);
  set_part(heading_, part::heading);
  heading_->setFont(cinzel_font(700, 14));
  heading_->setAlignment(Qt::AlignHCenter);
  column_->addWidget(heading_);
  // The lines get their own nested layout, so `set` can rebuild them without touching the heading
  // or the widgets a caller added to `column_`.
  lines_ = new QVBoxLayout();
  lines_->setContentsMargins(0, 0, 0, 0);
  lines_->setSpacing(6);
  column_->addLayout(lines_);
}

void RealmListSection::set(const QString& heading_text, const std::vector<QString>& lines) {
  // The heading is set on every call, but the lines are rebuilt only when the list differs from
  // the one shown.
  heading_->set_text(heading_text);
  if (lines == shown_) return;
  // `takeAt(0)` returns null once the layout is empty, which ends the loop. Each layout item is
  // deleted and its widget is freed later.
  while (QLayoutItem* item = lines_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  for (const QString& line : lines) {
    auto* label = new WrapLabel(line, this);
    set_part(label, part::section_line);
    label->setFont(app_font(13));
    label->setAlignment(Qt::AlignHCenter);
    lines_->addWidget(label);
  }
  shown_ = lines;
}

RealmListSection* realm_list_section(std::shared_ptr<const EmbeddedImage> emblem, const QString& heading_text,
                                     const std::vector<QString>& lines, QWidget* parent) {
  auto* section = new RealmListSection(std::move(emblem), parent);
  section->set(heading_text, lines);
  return section;
}

// RealmColumn

RealmColumn::RealmColumn(const EmbeddedImages& images, ViewActions actions, QWidget* parent)
    : PagePiece(parent), images_(images), actions_(std::move(actions)) {
  setObjectName(qtext(element_id::realm_column));
  style_as_panel(*this);
  set_gap(*this, 12);
  // The panel is 300 px wide and takes whatever height its parent gives.
  setFixedWidth(300);
  setMinimumHeight(0);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(0, 0, 0, 0);
  header->addWidget(heading(QStringLiteral("REALMS"), this), 1);
  layout()->addItem(header);
  list_ = column_scroll_area("realms", 8);
  column_ = scroll_column(*list_);
  // The 22 px bottom margin matches the fade's height, so the last row can scroll clear of the
  // fade.
  column_->setContentsMargins(0, 0, 0, 22);
  // Transparent at the top to the panel's colour at the bottom; it takes no
  // clicks, so a card beneath it is still hit.
  fade_ = new GradientBand(part::fade, colour(colours::panel_clear), colour(colours::panel));
  layout()->addWidget(new ListArea(list_, fade_, this));
  // Item 1 is the list area after the header row, and it takes all spare height.
  static_cast<QVBoxLayout*>(layout())->setStretch(1, 1);
}

void RealmColumn::update_from(const Launcher& launcher) {
  const LauncherState& state = launcher.state();
  // The order of precedence is rows, then error, then loaded, then not loaded. Rows win over an
  // error, so known cards stay visible while a refresh fails.
  if (!state.realm_rows.empty()) {
    show_cards(card_source_ ? card_source_(state) : played_cards(state));
  } else if (state.realm_list_error) {
    show_unreachable(*state.realm_list_error);
  } else if (state.realms_loaded) {
    show_empty();
  } else {
    show_skeletons();
  }
}

void RealmColumn::clear_list() {
  // Cards join `others_` so that one loop removes, hides and frees every list widget. The section
  // and the retry link go with it, because the link is the section's child.
  for (RealmCardWidget* card : cards_) others_.push_back(card);
  cards_.clear();
  for (QWidget* widget : others_) {
    column_->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
  }
  others_.clear();
  // Resetting these lets `section()` and `show_unreachable` rebuild them in the next case.
  section_ = nullptr;
  retry_ = nullptr;
}

void RealmColumn::enter(Case next) {
  // When the case does not change, nothing is cleared, and callers update the widgets already
  // there.
  if (case_ == next) return;
  clear_list();
  case_ = next;
}

RealmListSection* RealmColumn::section() {
  if (!section_) {
    section_ = new RealmListSection(images_.emblem_offline, list_->widget());
    // The section goes to the top of the column and is recorded for `clear_list`.
    column_->insertWidget(0, section_);
    others_.push_back(section_);
  }
  return section_;
}

void RealmColumn::show_cards(const std::vector<RealmCard>& cards) {
  enter(Case::Cards);
  std::set<std::int32_t> named;
  bool selected_drawn = false;
  // Widgets are reused by position. For example, going from 5 cards to 3 updates the first three
  // and frees the last two.
  for (std::size_t i = 0; i < cards.size(); ++i) {
    RealmCard card = cards[i];
    // One id, one card: a repeated id gets no element id, and only the first
    // selected card is drawn as selected.
    card.selected = card.selected && !selected_drawn;
    selected_drawn = selected_drawn || card.selected;
    // With ids [7, 7], the second card is set unnamed.
    const bool first = named.insert(card.id).second;
    // A widget is created only when the list has run out of existing ones, so it is appended at
    // the end of the list.
    if (i == cards_.size()) {
      auto* widget = new RealmCardWidget(actions_, list_->widget());
      column_->insertWidget(static_cast<int>(i), widget);
      cards_.push_back(widget);
    }
    cards_[i]->set(card, first);
  }
  while (cards_.size() > cards.size()) {
    RealmCardWidget* tail = cards_.back();
    cards_.pop_back();
    column_->removeWidget(tail);
    tail->hide();
    tail->deleteLater();
  }
}

void RealmColumn::show_unreachable(const std::string& error) {
  enter(Case::Unreachable);
  // The error text is refreshed on every call while the retry link is kept.
  section()->set(QStringLiteral("THE REALM LIST CAN'T BE REACHED"),
                 {qtext(error), QStringLiteral("Trying again every few seconds.")});
  // The link and its spacing are added once per stay in this case. Without this check, each draw
  // would add another link.
  if (retry_) return;
  section_->column()->addSpacing(6);
  retry_ = text_link(element_id::realms_retry, "Try now", section_);
  // The lambda captures a copy of the actions, and the link's own lifetime bounds the connection.
  QObject::connect(retry_, &QPushButton::clicked, retry_, [actions = actions_] {
    if (actions.click) actions.click(element_id::realms_retry);
  });
  section_->column()->addWidget(retry_, 0, Qt::AlignHCenter);
}

void RealmColumn::show_empty() {
  enter(Case::Empty);
  section()->set(QStringLiteral("NO REALMS YET"),
                 {QStringLiteral("The realm manager lists no realm right now."), QStringLiteral("Check back soon.")});
}

void RealmColumn::show_skeletons() {
  // Without this check, each draw would add three more placeholders. `enter` returns early but
  // would not stop the loop below it.
  if (case_ == Case::Skeletons) return;
  enter(Case::Skeletons);
  for (unsigned i = 0; i < 3; ++i) {
    // Indices 0, 1 and 2 give opacities 1, 0.75 and 0.5.
    RealmSkeleton* skeleton = realm_skeleton(images_, i, list_->widget());
    column_->insertWidget(static_cast<int>(i), skeleton);
    others_.push_back(skeleton);
  }
}

}  // namespace orvo::window
