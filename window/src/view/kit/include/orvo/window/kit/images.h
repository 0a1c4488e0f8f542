#pragma once
// The seven images of the window. Each holds its own copy of the embedded
// bytes and decodes on first use, on the UI thread, keeping the result.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include <QByteArray>
#include <QPixmap>

class QSvgRenderer;

namespace orvo::window {

enum class ImageFormat { Jpeg, Png, Svg };

class EmbeddedImage {
 public:
  EmbeddedImage(std::span<const std::byte> bytes, ImageFormat format);
  ~EmbeddedImage();
  EmbeddedImage(const EmbeddedImage&) = delete;
  EmbeddedImage& operator=(const EmbeddedImage&) = delete;

  ImageFormat format() const { return format_; }
  // This image's own copy of the bytes.
  std::span<const std::byte> bytes() const;
  // JPEG and PNG: the decoded picture (null when the bytes do not decode).
  // SVG: a null pixmap.
  const QPixmap& pixmap() const;
  // SVG: the parsed drawing (check isValid()). JPEG and PNG: null.
  QSvgRenderer* renderer() const;

 private:
  QByteArray bytes_;
  ImageFormat format_;
  mutable std::optional<QPixmap> pixmap_;
  mutable std::unique_ptr<QSvgRenderer> renderer_;
};

using ImageRef = std::shared_ptr<const EmbeddedImage>;

struct EmbeddedImages {
  ImageRef backdrop;     // JPEG 800 x 600
  ImageRef character;    // PNG 312 x 300
  ImageRef wordmark;     // PNG 344 x 148
  ImageRef emblem_open;  // SVG, view box 72 x 84
  ImageRef emblem_full;
  ImageRef emblem_offline;
  ImageRef emblem_maintenance;
};

// Copies the seven from the embedded files; nothing is decoded yet.
EmbeddedImages load_images();

}  // namespace orvo::window
