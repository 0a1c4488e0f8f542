/*
 * Holds embedded images as owned byte copies tagged with their format, and decodes them only when
 * first asked. Raster images decode to a cached QPixmap and SVGs to a cached QSvgRenderer.
 * load_images builds the window's art and emblems. A missing file gives an image with no bytes
 * rather than an error.
 */
#include "orvo/window/kit/images.h"

#include <string_view>

#include <QSvgRenderer>

#include "orvo/window/kit/assets.h"

namespace orvo::window {
namespace {

// These are the format names QPixmap::loadFromData takes. The final nullptr covers any value
// outside the enum.
const char* qt_format(ImageFormat format) {
  switch (format) {
    case ImageFormat::Jpeg: return "JPG";
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Svg: return "SVG";
  }
  return nullptr;
}

ImageRef copy_of(std::string_view name, ImageFormat format) {
  const auto bytes = embedded_file(name);
  // A missing file becomes an empty span, so the image has zero bytes.
  return std::make_shared<const EmbeddedImage>(bytes.value_or(std::span<const std::byte>()), format);
}

}  // namespace

EmbeddedImage::EmbeddedImage(std::span<const std::byte> bytes, ImageFormat format)
    // The QByteArray constructor copies: the image owns its bytes.
    : bytes_(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())), format_(format) {}

EmbeddedImage::~EmbeddedImage() = default;

std::span<const std::byte> EmbeddedImage::bytes() const {
  return std::span(reinterpret_cast<const std::byte*>(bytes_.constData()), static_cast<std::size_t>(bytes_.size()));
}

// The pixmap is cached after the first call, even when decoding fails. An SVG always gets a null
// pixmap, and a failed raster decode is never retried.
const QPixmap& EmbeddedImage::pixmap() const {
  if (!pixmap_) {
    pixmap_.emplace();
    if (format_ != ImageFormat::Svg) pixmap_->loadFromData(bytes_, qt_format(format_));
  }
  return *pixmap_;
}

QSvgRenderer* EmbeddedImage::renderer() const {
  if (format_ != ImageFormat::Svg) return nullptr;
  // The renderer is built once from the owned bytes; raster formats always get null.
  if (!renderer_) renderer_ = std::make_unique<QSvgRenderer>(bytes_);
  return renderer_.get();
}

EmbeddedImages load_images() {
  return EmbeddedImages{
      .backdrop = copy_of("art/backdrop.jpg", ImageFormat::Jpeg),
      .character = copy_of("art/character.png", ImageFormat::Png),
      .wordmark = copy_of("art/wordmark.png", ImageFormat::Png),
      .emblem_open = copy_of("emblems/open.svg", ImageFormat::Svg),
      .emblem_full = copy_of("emblems/full.svg", ImageFormat::Svg),
      .emblem_offline = copy_of("emblems/offline.svg", ImageFormat::Svg),
      .emblem_maintenance = copy_of("emblems/maintenance.svg", ImageFormat::Svg),
  };
}

}  // namespace orvo::window
