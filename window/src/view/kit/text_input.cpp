#include "orvo/window/kit/text_input.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "orvo/window/kit/assets.h"
#include "orvo/window/kit/colour.h"
#include "orvo/window/kit/theme.h"

namespace orvo::window {
namespace {

// QSvgRenderer draws currentColor as black: the icons get the muted text
// colour put in before rendering.
QByteArray tinted_icon(std::string_view name) {
  const auto bytes = Assets::load(name);
  if (!bytes) return {};
  QByteArray svg(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
  svg.replace("currentColor", QByteArray(colours::muted.data(), static_cast<qsizetype>(colours::muted.size())));
  return svg;
}

// The icon at the two sizes a line edit's side button draws (16 and 32),
// each at the device pixel ratio.
QIcon render_icon(std::string_view name, qreal ratio) {
  QSvgRenderer renderer(tinted_icon(name));
  QIcon icon;
  for (const int size : {16, 32}) {
    const int pixels = qRound(size * ratio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // Where strokes overlap, blending leaves the colour a unit off: one
    // flat fill through the drawn alpha makes every pixel the muted colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour(colours::muted));
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

TextInput::TextInput(const QString& placeholder, bool masked, QWidget* parent) : QLineEdit(parent) {
  setPlaceholderText(placeholder);
  setProperty(own_caret_property, true);
  blink_.setTimerType(Qt::CoarseTimer);
  connect(&blink_, &QTimer::timeout, this, [this] {
    caret_on_ = !caret_on_;
    update();
  });
  connect(this, &QLineEdit::cursorPositionChanged, this, &TextInput::restart_blink);
  connect(this, &QLineEdit::textChanged, this, &TextInput::restart_blink);
  if (masked) {
    setEchoMode(QLineEdit::Password);
    toggle_ = addAction(QIcon(), QLineEdit::TrailingPosition);
    toggle_->setObjectName(QStringLiteral("reveal"));
    connect(toggle_, &QAction::triggered, this, &TextInput::flip_echo);
    update_toggle_icon();
  }
}

void TextInput::flip_echo() {
  setEchoMode(echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
  update_toggle_icon();
}

void TextInput::update_toggle_icon() {
  if (toggle_ == nullptr) return;
  // The eye while the text is hidden (press to show), struck through while shown.
  const bool hidden = echoMode() == QLineEdit::Password;
  toggle_->setIcon(render_icon(hidden ? "icons/eye.svg" : "icons/eye-off.svg", devicePixelRatioF()));
}

void TextInput::restart_blink() {
  caret_on_ = true;
  const int flash = QApplication::cursorFlashTime();
  if (hasFocus() && flash > 0) {
    blink_.start(flash / 2);
  } else {
    blink_.stop();
  }
  update();
}

void TextInput::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  restart_blink();
}

void TextInput::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  restart_blink();
}

void TextInput::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  if (!hasFocus() || isReadOnly() || !caret_on_) return;
  // Qt's own caret is an inverted bar (OrvoStyle makes it 0 wide here):
  // ours is one gold pixel column through the middle of its rectangle.
  const QRect rect = cursorRect();
  QPainter painter(this);
  painter.fillRect(QRect(rect.center().x(), rect.top(), 1, rect.height()), colour(colours::gold));
}

}  // namespace orvo::window
