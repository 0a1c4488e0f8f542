/*
 * Builds the window's shared widgets and helpers: labels that elide or wrap to a line limit, an
 * image box, dots, gradient bands, panels, fields, buttons, message cards and a column scroll
 * area. Most widgets tag themselves with set_part and expose what they show as dynamic properties
 * ("kind", "shows", "hover", "role"). set_prop updates these properties and re-polishes the
 * widget, so style sheets follow the change. WrapLabel does its own text layout through lay_out
 * for counting lines, measuring and painting, so all three agree. It caches results keyed on text
 * and font because layouts ask for heights often.
 */
#include "orvo/window/elements/elements.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

#include "orvo/window/kit/colour.h"
#include "orvo/window/kit/hover.h"
#include "orvo/window/kit/images.h"
#include "orvo/window/kit/parts.h"

namespace orvo::window {

namespace {

// Names used as the hint's "kind" property; Untouched and any value outside the listed cases fall
// through to "untouched".
const char* field_state_name(FieldState state) {
  switch (state) {
    case FieldState::Valid: return "valid";
    case FieldState::Invalid: return "invalid";
    case FieldState::Untouched: break;
  }
  return "untouched";
}

// Names used as the card's "kind" property; Plain and any unlisted value fall through to "plain".
const char* message_kind_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::Success: return "success";
    case MessageKind::Failure: return "failure";
    case MessageKind::Plain: break;
  }
  return "plain";
}

QLabel* plain_label(const QString& text, const char* part, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Plain text format shows markup-like text literally instead of as rich text.
  label->setTextFormat(Qt::PlainText);
  set_part(label, part);
  return label;
}

// The text's lines laid out at `width`, each paragraph ("\n") on its own.
// Calls `line(layout_line, y)` for each line; gives the height.
template <class Each>
qreal lay_out(const QString& text, const QFont& font, qreal width, Qt::Alignment alignment, Each&& each) {
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  const QFontMetricsF metrics(font);
  qreal y = 0;
  // Each paragraph gets its own QTextLayout and is handed to the callback once, after all its
  // lines are placed. y runs on across paragraphs, so two one-line paragraphs of line height h end
  // at 2h.
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width is clamped to at least 1, so a zero or negative width never reaches
      // setLineWidth.
      line.setLineWidth(std::max<qreal>(width, 1));
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    layout.endLayout();
    each(layout);
  }
  // An empty text still measures one font line high, so a label measured here never collapses to
  // zero height.
  return std::max(y, metrics.height());
}

}  // namespace

// An unchanged value returns false and touches nothing. Otherwise unpolish and polish make style
// sheet selectors on the property apply again, which setProperty alone does not do.
bool set_prop(QWidget* widget, const char* name, const QVariant& value) {
  if (widget->property(name) == value) return false;
  widget->setProperty(name, value);
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
  return true;
}

QFont cinzel_font(int weight, int pixel_size) {
  QFont font(QStringLiteral("Cinzel"));
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setPixelSize(pixel_size);
  return font;
}

QFont app_font(int pixel_size) {
  QFont font = QFont();
  font.setPixelSize(pixel_size);
  return font;
}

// A single '&' would mark a shortcut letter in a button's text; doubling it shows it as written,
// so "A & B" becomes "A && B".
QString button_label(std::string_view text) { return qtext(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

// ElidedLabel

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setMinimumWidth(0);
  // The ignored horizontal policy lets a layout squeeze the label to any width; elide() then
  // shortens the text to fit it.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::set_full_text(const QString& text) {
  // More than one line could show is cut before it is measured: eliding a
  // text of millions of characters held the window for seconds.
  QString flat = text;
  if (flat.size() > full_text_limit) {
    // The kept part is the first limit − 1 characters plus an ellipsis, exactly full_text_limit in
    // all. When the last kept character is a high surrogate, one fewer is kept so no half pair is
    // left.
    const qsizetype keep = flat.at(full_text_limit - 2).isHighSurrogate() ? full_text_limit - 2 : full_text_limit - 1;
    flat = text.left(keep) + QChar(0x2026);
  }
  // Line breaks of every kind, including the Unicode line and paragraph separators, become spaces
  // so the text stays on one line.
  for (QChar& c : flat)
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029))
      c = QLatin1Char(' ');
  // An unchanged text skips both the elide pass and the geometry update.
  if (flat == full_) return;
  full_ = flat;
  elide();
  updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  const QMargins m = contentsMargins();
  // The width is the full text's advance plus 1 and the margins, so a label given its hint shows
  // the text uncut.
  return {metrics.horizontalAdvance(full_) + 1 + m.left() + m.right(), metrics.height() + m.top() + m.bottom()};
}

// A zero minimum width lets layouts shrink the label fully; the height stays one line.
QSize ElidedLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::elide() {
  // The text is elided at the right to the contents width, clamped at zero. setText is skipped
  // when the shown text is already right, which avoids needless relayouts.
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(contentsRect().width(), 0));
  if (shown != text()) setText(shown);
}

// WrapLabel

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  // QLabel's own wrapping stays off. Wrapping, the line limit and painting all go through lay_out
  // here, and height-for-width gives layouts the wrapped height.
  setWordWrap(false);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setMinimumWidth(0);
}

void WrapLabel::set_text(const QString& text) {
  if (text == this->text()) return;
  setText(text);
}

void WrapLabel::set_max_lines(int lines) {
  if (lines == max_lines_) return;
  max_lines_ = lines;
  updateGeometry();
  update();
}

int WrapLabel::line_count(const QString& text, int width) const {
  int lines = 0;
  lay_out(text, font(), width, alignment(), [&lines](QTextLayout& layout) { lines += layout.lineCount(); });
  return lines;
}

QString WrapLabel::shown_at(int width) const {
  // A limit of zero or less means no limit, and the text is shown whole.
  if (max_lines_ <= 0) return text();
  // The one-entry cache returns the last result without any layout when width, text and font all
  // match.
  if (shown_.width == width && shown_.text == text() && shown_.font == font()) return shown_.shown;
  QString shown = text();
  if (line_count(shown, width) > max_lines_) {
    // The widest cut that fits: a cut text as wide as the lines together
    // may still need one more line where the breaks fall.
    QString flat = text();
    // Newlines become spaces, so the middle ellipsis joins the paragraphs into one run of text.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics metrics(font());
    int fits = 0;
    // This is a binary search over the elide width in pixels. fits is a width whose cut fits in
    // max_lines_; over is taken not to fit. For 200 px and 3 lines the search spans 0 to 601 and
    // takes about ten rounds of elidedText and line_count.
    int over = std::max(width, 1) * max_lines_ + 1;
    // The cut at width 0 is the fallback when no wider cut fits.
    shown = metrics.elidedText(flat, Qt::ElideMiddle, 0);
    while (over - fits > 1) {
      const int middle = fits + (over - fits) / 2;
      const QString cut = metrics.elidedText(flat, Qt::ElideMiddle, middle);
      if (line_count(cut, width) <= max_lines_) {
        fits = middle;
        shown = cut;
      } else {
        over = middle;
      }
    }
  }
  // The cache holds only one entry, so a different width replaces it.
  shown_ = {text(), font(), width, shown};
  return shown;
}

QString WrapLabel::shown_text() const { return shown_at(contentsRect().width()); }

int WrapLabel::natural_width() const {
  const QFontMetrics metrics(font());
  int widest = 0;
  for (const QString& paragraph : text().split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(paragraph));
  // The widest paragraph's advance plus 1 px is the width at which no paragraph has to wrap.
  return widest + 1;
}

int WrapLabel::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const int inner = width - m.left() - m.right();
  // heights_ is a small ring of recent answers, matched on text, font, line limit and inner width,
  // because one layout pass can ask for several widths.
  for (const Height& known : heights_) {
    if (known.width == inner && known.max_lines == max_lines_ && known.text == text() && known.font == font())
      return known.height + m.top() + m.bottom();
  }
  // The text is measured as it would be shown, already cut to the line limit, so the height
  // matches what paintEvent draws.
  const qreal h = lay_out(shown_at(inner), font(), inner, alignment(), [](QTextLayout&) {});
  const int height = static_cast<int>(std::ceil(h));
  // The new entry overwrites the oldest slot in round-robin order.
  heights_[next_height_] = {text(), font(), max_lines_, inner, height};
  next_height_ = (next_height_ + 1) % heights_.size();
  return height + m.top() + m.bottom();
}

QSize WrapLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  const int width = natural_width() + m.left() + m.right();
  // The preferred size is the unwrapped width together with the height at that width.
  return {width, heightForWidth(width)};
}

QSize WrapLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return {0, QFontMetrics(font()).height() + m.top() + m.bottom()};
}

void WrapLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  const QRect area = contentsRect();
  // Painting uses the same cut text and lay_out as heightForWidth, placed at the contents rect's
  // top-left.
  lay_out(shown_at(area.width()), font(), area.width(), alignment(),
          [&](QTextLayout& layout) { layout.draw(&painter, QPointF(area.topLeft())); });
}

void WrapLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A font change alters both measures, so layouts are told. The caches key on the font and need
  // no clearing.
  if (event->type() == QEvent::FontChange) updateGeometry();
}

// ImageBox

ImageBox::ImageBox(QString name, std::shared_ptr<const EmbeddedImage> image, Fit fit, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), image_(std::move(image)), fit_(fit) {
  set_part(this, part::image);
  state_shows();
}

void ImageBox::set_image(QString name, std::shared_ptr<const EmbeddedImage> image) {
  // Images are compared by pointer: the same shared image leaves the box unchanged, even under a
  // new name.
  if (image == image_) return;
  name_ = std::move(name);
  image_ = std::move(image);
  state_shows();
  update();
}

void ImageBox::set_opacity(double opacity) {
  if (opacity == opacity_) return;
  opacity_ = opacity;
  state_shows();
  update();
}

void ImageBox::state_shows() {
  static constexpr const char* fits[] = {"cover", "contain", "box"};
  // "shows" holds the name, the fit and the opacity when it is not 1, such as "logo contain 0.5".
  // The fits array is indexed by Fit's value, so it must follow the enum's order.
  QString shows = name_ + QLatin1Char(' ') + QLatin1String(fits[static_cast<int>(fit_)]);
  if (opacity_ != 1.0) shows += QLatin1Char(' ') + QString::number(opacity_);
  setProperty("shows", shows);
}

QRectF ImageBox::placed(QSizeF picture, QSizeF box, Fit fit) {
  // Box fills the whole box. An empty picture size does the same, which keeps the divisions below
  // from dividing by zero.
  if (fit == Fit::Box || picture.isEmpty()) return QRectF(QPointF(0, 0), box);
  const qreal sx = box.width() / picture.width();
  const qreal sy = box.height() / picture.height();
  // Cover uses the larger ratio, so the picture fills the box and the overflow is clipped in
  // paintEvent. Contain uses the smaller ratio, so the picture shows whole. For a 200×100 picture
  // in a 100×100 box, cover (scale 1) gives 200×100 at x = −50, and contain (scale 0.5) gives
  // 100×50 at y = 25.
  const qreal scale = fit == Fit::Cover ? std::max(sx, sy) : std::min(sx, sy);
  const QSizeF size = picture * scale;
  return QRectF(QPointF((box.width() - size.width()) / 2, (box.height() - size.height()) / 2), size);
}

void ImageBox::paintEvent(QPaintEvent*) {
  if (!image_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  painter.setClipRect(rect());
  // SVGs render straight into the placed rectangle at any scale; other images draw their pixmap
  // scaled into it.
  if (image_->format() == ImageFormat::Svg) {
    QSvgRenderer* renderer = image_->renderer();
    renderer->render(&painter, placed(renderer->defaultSize(), size(), fit_));
    return;
  }
  const QPixmap& pixmap = image_->pixmap();
  painter.drawPixmap(placed(pixmap.size(), size(), fit_), pixmap, pixmap.rect());
}

// Dot

Dot::Dot(int size, bool edge, QWidget* parent) : QWidget(parent), edge_(edge) {
  setFixedSize(size, size);
  set_part(this, part::dot);
  set_fill(colour(colours::border));
}

void Dot::set_fill(const QColor& fill) {
  if (fill == fill_) return;
  fill_ = fill;
  // The fill shows in the "shows" property as "dot " followed by its #rrggbb name.
  setProperty("shows", QStringLiteral("dot ") + fill.name(QColor::HexRgb));
  update();
}

void Dot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(fill_);
  if (edge_) {
    painter.setPen(QPen(colour(colours::ink), 1));
    // The circle is inset by half a pixel, so the 1 px edge falls wholly inside the widget instead
    // of being clipped at its border.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  } else {
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(rect()));
  }
}

// GradientBand

GradientBand::GradientBand(const char* part, QColor top, QColor bottom, QWidget* parent)
    : QWidget(parent), top_(top), bottom_(bottom) {
  // Clicks pass through the band to whatever lies beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  set_part(this, part);
}

void GradientBand::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, top_);
  gradient.setColorAt(1, bottom_);
  painter.fillRect(rect(), gradient);
}

QColor level_colour(ServiceLevel level) {
  switch (level) {
    case ServiceLevel::Up: return colour(colours::green);
    case ServiceLevel::Degraded: return colour(colours::gold);
    case ServiceLevel::Down: return colour(colours::red);
    case ServiceLevel::Checking: break;
  }
  // Checking, and any value the switch does not list, falls back to the border colour.
  return colour(colours::border);
}

QColor realm_dot_colour(proto::ListingStatus status) {
  switch (status) {
    case proto::ListingStatus::Full: return colour(colours::gold);
    case proto::ListingStatus::Offline: return colour(colours::offline);
    case proto::ListingStatus::Maintenance: return colour(colours::burnt_orange);
    case proto::ListingStatus::Online: break;
  }
  // Online, and any unlisted status, shows green.
  return colour(colours::green);
}

const char* level_name(ServiceLevel level) {
  switch (level) {
    case ServiceLevel::Up: return "up";
    case ServiceLevel::Degraded: return "degraded";
    case ServiceLevel::Down: return "down";
    case ServiceLevel::Checking: break;
  }
  return "checking";
}

const char* status_name(proto::ListingStatus status) {
  switch (status) {
    case proto::ListingStatus::Full: return "full";
    case proto::ListingStatus::Offline: return "offline";
    case proto::ListingStatus::Maintenance: return "maintenance";
    case proto::ListingStatus::Online: break;
  }
  return "online";
}

// panel, heading

void style_as_panel(QFrame& frame) {
  set_part(&frame, part::panel);
  // The panel owns a column layout with 18 px margins and 10 px spacing, which set_gap and
  // set_padding can change later.
  auto* column = new QVBoxLayout(&frame);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(10);
}

QFrame* panel(QWidget* parent) {
  auto* frame = new QFrame(parent);
  style_as_panel(*frame);
  return frame;
}

void set_gap(QWidget& widget, int gap) {
  // A widget without a box layout is left unchanged; set_padding likewise skips a widget with no
  // layout.
  if (auto* layout = qobject_cast<QBoxLayout*>(widget.layout())) layout->setSpacing(gap);
}

void set_padding(QWidget& widget, int padding) {
  if (QLayout* layout = widget.layout()) layout->setContentsMargins(padding, padding, padding, padding);
}

QLabel* heading(const QString& text, QWidget* parent) {
  QLabel* label = plain_label(text, part::heading, parent);
  label->setFont(cinzel_font(700, 14));
  return label;
}

// labelled_field

LabelledField::LabelledField(const QString& label, QWidget* parent) : QFrame(parent) {
  set_part(this, part::field);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(5);
  auto* top = new QHBoxLayout();
  top->setSpacing(8);
  top->setAlignment(Qt::AlignBottom);
  QLabel* name = plain_label(label, part::field_label, this);
  name->setFont(cinzel_font(400, 12));
  // The hint starts hidden with the "untouched" kind; set_hint shows it only for non-empty text.
  hint_ = plain_label({}, part::hint, this);
  hint_->setFont(app_font(11));
  hint_->setProperty("kind", QStringLiteral("untouched"));
  hint_->hide();
  top->addWidget(name, 0, Qt::AlignBottom);
  top->addStretch(1);
  top->addWidget(hint_, 0, Qt::AlignBottom);
  column_->addLayout(top);
}

void LabelledField::set_input(QLineEdit* input) {
  // An input already placed in this field is not added to the column a second time.
  if (input->parentWidget() == this) return;
  input->setParent(this);
  column_->addWidget(input);
  input->show();
}

void LabelledField::set_hint(const QString& text, FieldState state) {
  if (hint_->text() != text) hint_->setText(text);
  // set_prop re-polishes the hint only when its kind actually changes.
  set_prop(hint_, "kind", QString::fromLatin1(field_state_name(state)));
  hint_->setVisible(!text.isEmpty());
}

LabelledField* labelled_field(const QString& label, std::optional<std::pair<QString, FieldState>> hint,
                              QWidget* parent) {
  auto* field = new LabelledField(label, parent);
  if (hint) field->set_hint(hint->first, hint->second);
  return field;
}

// action_button

ActionButton::ActionButton(std::string_view id, std::string_view label, bool enabled, int height, int pixel_size,
                           QWidget* parent)
    : QPushButton(button_label(label), parent) {
  setObjectName(qtext(id));
  set_part(this, part::action);
  setFixedHeight(height);
  setFocusPolicy(Qt::NoFocus);
  setFont(cinzel_font(700, pixel_size));
  setEnabled(enabled);
  // Sets the cursor and hover state for the starting enabled flag; changeEvent keeps them in step
  // after that.
  follow_enabled();
}

void ActionButton::set_label(std::string_view label) {
  const QString text = button_label(label);
  if (text != this->text()) setText(text);
}

void ActionButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) follow_enabled();
}

// A disabled button shows no :hover but would keep the hand.
void ActionButton::follow_enabled() {
  if (isEnabled()) {
    setCursor(Qt::PointingHandCursor);
    button_hover(this);
  } else {
    setCursor(Qt::ArrowCursor);
    // Clearing the hover property drops the hover look of a button disabled while under the
    // pointer.
    set_prop(this, "hover", QVariant());
  }
}

ActionButton* action_button(std::string_view id, std::string_view label, bool enabled, int height, int pixel_size,
                            QWidget* parent) {
  return new ActionButton(id, label, enabled, height, pixel_size, parent);
}

QPushButton* text_link(std::string_view id, std::string_view text, QWidget* parent) {
  auto* link = new QPushButton(button_label(text), parent);
  link->setObjectName(qtext(id));
  set_part(link, part::link);
  link->setFlat(true);
  link->setFocusPolicy(Qt::NoFocus);
  link->setFont(app_font(13));
  link->setCursor(Qt::PointingHandCursor);
  link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  link_hover(link);
  return link;
}

// title_button

TitleButton::TitleButton(std::string_view id, TitleRole role, QWidget* parent) : QPushButton(parent), role_(role) {
  setObjectName(qtext(id));
  set_part(this, part::title_button);
  // The window-control role stays a property: Linux has no hit-test roles.
  setProperty("role", role == TitleRole::Minimize ? QStringLiteral("minimize") : QStringLiteral("close"));
  setFixedSize(30, 22);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

void TitleButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  if (role_ != TitleRole::Minimize) return;
  QPainter painter(this);
  // The minimize glyph is a 10×2 bar drawn over the button, centred in its 30 px width. A close
  // button draws nothing extra.
  painter.fillRect(QRect(10, 13, 10, 2), colour(colours::parchment_dim));
}

TitleButton* title_button(std::string_view id, TitleRole role, QWidget* parent) {
  return new TitleButton(id, role, parent);
}

Dot* status_dot(ServiceLevel level, QWidget* parent) {
  auto* dot = new Dot(7, true, parent);
  dot->set_fill(level_colour(level));
  return dot;
}

// message_card

MessageCard::MessageCard(QWidget* parent) : QFrame(parent) {
  set_part(this, part::message_card);
  setProperty("kind", QStringLiteral("plain"));
  auto* column = new QVBoxLayout(this);
  column->setSpacing(4);
  column->setContentsMargins(0, 0, 0, 0);
  title_ = plain_label({}, part::message_title, this);
  title_->setFont(cinzel_font(700, 13));
  title_->setProperty("kind", QStringLiteral("plain"));
  title_->hide();
  text_ = new WrapLabel({}, this);
  set_part(text_, part::message_text);
  text_->setProperty("kind", QStringLiteral("plain"));
  text_->setFont(app_font(13));
  column->addWidget(title_);
  column->addWidget(text_);
  hide();
}

void MessageCard::set(MessageKind kind, std::string_view title, std::string_view text) {
  const QString name = QString::fromLatin1(message_kind_name(kind));
  const bool card = kind != MessageKind::Plain;
  set_prop(this, "kind", name);
  set_prop(title_, "kind", name);
  set_prop(text_, "kind", name);
  // A failure always shows this fixed title, whatever title was passed.
  const QString shown_title = kind == MessageKind::Failure ? QStringLiteral("Something's wrong") : qtext(title);
  if (title_->text() != shown_title) title_->setText(shown_title);
  title_->setVisible(card);
  text_->set_text(qtext(text));
  // Kinds other than plain get 14/11 px inner margins and plain text sits flush. The margins are
  // set only when they differ.
  if (auto* column = layout(); column->contentsMargins() != (card ? QMargins(14, 11, 14, 11) : QMargins()))
    column->setContentsMargins(card ? QMargins(14, 11, 14, 11) : QMargins());
  // Empty text hides the whole card, whatever its kind.
  setVisible(!text.empty());
}

MessageCard* message_card(MessageKind kind, std::string_view title, std::string_view text, QWidget* parent) {
  auto* card = new MessageCard(parent);
  card->set(kind, title, text);
  return card;
}

// scroll areas

QScrollArea* column_scroll_area(const char* id, int spacing, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setObjectName(QString::fromLatin1(id));
  set_part(area, part::scroll);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With widget resizing on and the horizontal bar off, the content takes the viewport's width and
  // scrolls only vertically.
  area->setWidgetResizable(true);
  area->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget();
  set_part(content, part::scroll_content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  column->addStretch(1);
  area->setWidget(content);
  content->setAutoFillBackground(false);
  return area;
}

// The cast is unchecked, so the area must come from column_scroll_area, whose content has a
// QVBoxLayout.
QVBoxLayout* scroll_column(QScrollArea& area) { return static_cast<QVBoxLayout*>(area.widget()->layout()); }

}  // namespace orvo::window
