/*
 * Supplies the theme that the view's element builders use: colours parsed from "#RRGGBB" or
 * "#RRGGBBAA" text, hover looks chosen through a dynamic "hover" property that stylesheet
 * selectors match, the images, and apply_theme. The images are produced at run time as encoded
 * bytes: painted gradients saved as JPG or PNG, and SVG text for the emblems. EmbeddedImage
 * decodes them only on the first pixmap() or renderer() call. apply_theme sets the Fusion style
 * and the palette, then installs the element rules with the hover rules after them.
 */
#include "start_up_stand_in.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QSvgRenderer>

#include <charconv>

#include "orvo/window/view/element_style.h"

namespace orvo::window {

namespace {

// Reads two hex digits starting at `at`; for "#ff8000" at 1 this gives 255. If from_chars fails,
// value stays 0.
int hex_byte(std::string_view hex, std::size_t at) {
  int value = 0;
  std::from_chars(hex.data() + at, hex.data() + at + 2, value, 16);
  return value;
}

// Qt evaluates property selectors at polish time, so an unpolish and polish is needed to restyle
// the widget. An unchanged kind returns early and skips that work.
QWidget* set_hover(QWidget* widget, const char* kind) {
  if (widget->property("hover").toString() == QLatin1String(kind)) return widget;
  widget->setProperty("hover", QString::fromLatin1(kind));
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  return widget;
}

// Each rule applies only when the widget carries that hover kind and the pointer is over it.
QString hover_rules() {
  return QStringLiteral(
      "*[hover=\"link\"]:hover { color: #ede5bf; }\n"
      "*[hover=\"button\"]:hover { color: #ede5bf; border-color: #beb4a0; background: qlineargradient(x1: 0, y1: 0, "
      "x2: 0, y2: 1, stop: 0 #5e2a22, stop: 1 #491b14); }\n"
      "*[hover=\"realm-card\"]:hover { border-color: #b08a50; background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
      "stop: 0 #3d3122, stop: 1 #211910); }\n"
      "*[hover=\"minimize\"]:hover { border-color: #9f926b; }\n"
      "*[hover=\"close\"]:hover { color: #ede5bf; border-color: #9f926b; background: #491b14; }\n");
}

// The image is filled transparent before painting. A shaped image gets an ellipse inset by 8 px on
// each side; at 312x300 that is a 296x284 ellipse at (8,8). An opaque image gets the gradient over
// its whole area. Shaped images are saved as PNG, so the transparency around the ellipse is kept.
std::shared_ptr<const EmbeddedImage> raster(int width, int height, QColor top, QColor bottom, bool alpha) {
  QImage image(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // A vertical gradient: `top` at the top edge and `bottom` at the image height.
  QLinearGradient gradient(0, 0, 0, height);
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  if (alpha) {
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(image.rect().adjusted(8, 8, -8, -8));
  } else {
    painter.fillRect(image.rect(), gradient);
  }
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, alpha ? "PNG" : "JPG");
  return std::make_shared<EmbeddedImage>(bytes, alpha ? EmbeddedImage::Format::Png : EmbeddedImage::Format::Jpeg);
}

// %1 fills the outer shield and %2 the inner diamond; the result is kept as SVG text.
std::shared_ptr<const EmbeddedImage> emblem(const char* field, const char* mark) {
  const QString svg = QStringLiteral(
                          "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 72 84' width='72' height='84'>"
                          "<path d='M36 2 L70 12 L66 52 L36 82 L6 52 L2 12 Z' fill='%1' stroke='#0b0605' "
                          "stroke-width='2'/><path d='M36 24 L50 42 L36 60 L22 42 Z' fill='%2'/></svg>")
                          .arg(QLatin1String(field), QLatin1String(mark));
  return std::make_shared<EmbeddedImage>(svg.toUtf8(), EmbeddedImage::Format::Svg);
}

}  // namespace

// The alpha is read at offset 7 only for nine characters. "#10203080" gives (16, 32, 48, 128), and
// "#102030" gives (16, 32, 48, 255).
QColor colour(std::string_view hex) {
  const int alpha = hex.size() == 9 ? hex_byte(hex, 7) : 255;
  return QColor(hex_byte(hex, 1), hex_byte(hex, 3), hex_byte(hex, 5), alpha);
}

// For example, "#10203080" becomes "rgba(16, 32, 48, 128)".
QString qss_colour(std::string_view hex) {
  const QColor c = colour(hex);
  if (hex.size() != 9) return c.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QWidget* link_hover(QWidget* widget) { return set_hover(widget, "link"); }
QWidget* button_hover(QWidget* widget) { return set_hover(widget, "button"); }
QWidget* realm_card_hover(QWidget* widget) { return set_hover(widget, "realm-card"); }
QWidget* minimize_hover(QWidget* widget) { return set_hover(widget, "minimize"); }
QWidget* close_hover(QWidget* widget) { return set_hover(widget, "close"); }

// The mutable cache lets const callers decode only once; later calls return the same pixmap.
const QPixmap& EmbeddedImage::pixmap() const {
  if (!pixmap_) {
    pixmap_.emplace();
    pixmap_->loadFromData(bytes_, format_ == Format::Jpeg ? "JPG" : "PNG");
  }
  return *pixmap_;
}

// The renderer is built from the bytes on the first call and shared after that.
QSvgRenderer* EmbeddedImage::renderer() const {
  if (!renderer_) renderer_ = std::make_shared<QSvgRenderer>(bytes_);
  return renderer_.get();
}

// Aggregate initialization fills EmbeddedImages in field order: backdrop, character, wordmark,
// then the open, full, offline and maintenance emblems.
EmbeddedImages load_images() {
  return {raster(800, 600, colour("#6a4a30"), colour("#1a1008"), false),
          raster(312, 300, colour("#8c5a3a"), colour("#2a1a10"), true),
          raster(344, 148, colour("#efd28a"), colour("#9f926b"), true),
          emblem("#47211c", "#86b36a"),
          emblem("#47211c", "#ebaa4c"),
          emblem("#2a1d1a", "#120d0b"),
          emblem("#47211c", "#ae4b13")};
}

// The palette starts from the Fusion standard palette and overrides only the roles the view relies
// on. The stylesheet is set last.
void apply_theme(QApplication& app) {
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette palette = app.style()->standardPalette();
  palette.setColor(QPalette::Window, colour("#0e0907"));
  palette.setColor(QPalette::Base, colour("#0e0907"));
  palette.setColor(QPalette::WindowText, colour("#e6dcc6"));
  palette.setColor(QPalette::Text, colour("#e6dcc6"));
  palette.setColor(QPalette::PlaceholderText, colour("#8c7e66"));
  app.setPalette(palette);
  app.setStyleSheet(element_style_rules() + hover_rules());
}

}  // namespace orvo::window
