#pragma once
// Until the window start-up work lands: the few names of its theme, colours,
// hover styles and images that the element builders use, kept to the same
// names and shapes so that only this file goes when it arrives.

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string_view>

class QApplication;
class QSvgRenderer;

namespace orvo::window {

// "#RRGGBB" or "#RRGGBBAA" (alpha last).
QColor colour(std::string_view hex);
// "#rrggbb", or "rgba(r, g, b, a)" for eight digits (QSS reads "#AARRGGBB").
QString qss_colour(std::string_view hex);

QWidget* link_hover(QWidget* widget);
QWidget* button_hover(QWidget* widget);
QWidget* realm_card_hover(QWidget* widget);
QWidget* minimize_hover(QWidget* widget);
QWidget* close_hover(QWidget* widget);

// One embedded image, decoded on first use on the UI thread.
class EmbeddedImage {
 public:
  enum class Format { Jpeg, Png, Svg };
  EmbeddedImage(QByteArray bytes, Format format) : bytes_(std::move(bytes)), format_(format) {}
  Format format() const { return format_; }
  const QPixmap& pixmap() const;
  QSvgRenderer* renderer() const;

 private:
  QByteArray bytes_;
  Format format_;
  mutable std::optional<QPixmap> pixmap_;
  mutable std::shared_ptr<QSvgRenderer> renderer_;
};

struct EmbeddedImages {
  std::shared_ptr<const EmbeddedImage> backdrop;
  std::shared_ptr<const EmbeddedImage> character;
  std::shared_ptr<const EmbeddedImage> wordmark;
  std::shared_ptr<const EmbeddedImage> emblem_open;
  std::shared_ptr<const EmbeddedImage> emblem_full;
  std::shared_ptr<const EmbeddedImage> emblem_offline;
  std::shared_ptr<const EmbeddedImage> emblem_maintenance;
};

EmbeddedImages load_images();

// Fusion, the palette roles the view relies on and the stylesheet: the
// element rules, then the hover rules last.
void apply_theme(QApplication& app);

}  // namespace orvo::window
