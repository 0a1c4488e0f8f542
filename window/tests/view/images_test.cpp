// The seven images: own copies, formats, sizes, emblems that differ.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "orvo/window/kit/assets.h"
#include "orvo/window/kit/images.h"

namespace orvo::window {
namespace {

// The field is a pointer to member, so one loop checks each raster member of EmbeddedImages
// against its embedded resource path, format, pixel size and alpha channel.
struct RasterCase {
  const char* name;
  ImageRef EmbeddedImages::*field;
  const char* resource;
  ImageFormat format;
  QSize size;
  bool alpha;
};

TEST(Images, RastersDecodeAtTheirSizes) {
  const EmbeddedImages images = load_images();
  const RasterCase cases[] = {
      {"backdrop", &EmbeddedImages::backdrop, "art/backdrop.jpg", ImageFormat::Jpeg, {800, 600}, false},
      {"character", &EmbeddedImages::character, "art/character.png", ImageFormat::Png, {312, 300}, true},
      {"wordmark", &EmbeddedImages::wordmark, "art/wordmark.png", ImageFormat::Png, {344, 148}, true},
  };
  for (const RasterCase& c : cases) {
    // images.*c.field selects the ImageRef member that this case names.
    const ImageRef& image = images.*c.field;
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(image->format(), c.format) << c.name;
    // Raster images carry no SVG renderer; only the emblems have one.
    EXPECT_EQ(image->renderer(), nullptr) << c.name;
    const QPixmap& pixmap = image->pixmap();
    EXPECT_EQ(pixmap.size(), c.size) << c.name;
    EXPECT_EQ(pixmap.hasAlphaChannel(), c.alpha) << c.name;
    // A second pixmap() call must return the same object address, which the test takes as decoding
    // only once.
    EXPECT_EQ(&image->pixmap(), &pixmap) << c.name << ": decoded once";
    const auto embedded = embedded_file(c.resource);
    ASSERT_TRUE(embedded) << c.name;
    EXPECT_NE(image->bytes().data(), embedded->data()) << c.name << ": its own copy";
    EXPECT_TRUE(std::ranges::equal(image->bytes(), *embedded)) << c.name;
  }
  // The character stands on a transparent ground.
  EXPECT_EQ(images.character->pixmap().toImage().pixelColor(0, 0).alpha(), 0);
}

TEST(Images, EmblemsAreValidDrawingsThatDiffer) {
  const EmbeddedImages images = load_images();
  // Each emblem's name also forms its resource path, "emblems/<name>.svg".
  const std::pair<const char*, ImageRef> emblems[] = {{"open", images.emblem_open},
                                                      {"full", images.emblem_full},
                                                      {"offline", images.emblem_offline},
                                                      {"maintenance", images.emblem_maintenance}};
  std::vector<QRgb> centres;
  for (const auto& [name, emblem] : emblems) {
    ASSERT_NE(emblem, nullptr) << name;
    EXPECT_EQ(emblem->format(), ImageFormat::Svg) << name;
    // SVG emblems have a null pixmap; they are drawn only through their renderer.
    EXPECT_TRUE(emblem->pixmap().isNull()) << name;
    QSvgRenderer* renderer = emblem->renderer();
    ASSERT_NE(renderer, nullptr) << name;
    EXPECT_TRUE(renderer->isValid()) << name;
    EXPECT_EQ(renderer->viewBoxF(), QRectF(0, 0, 72, 84)) << name;
    EXPECT_EQ(emblem->renderer(), renderer) << name << ": parsed once";
    const auto embedded = embedded_file(std::string("emblems/") + name + ".svg");
    ASSERT_TRUE(embedded);
    EXPECT_NE(emblem->bytes().data(), embedded->data()) << name;
    // The canvas matches the 72x84 viewBox, so the drawing is not scaled. (36,42) is its exact
    // middle and must be opaque, and the bottom-left corner (0,83) must stay transparent.
    QImage image(72, 84, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer->render(&painter);
    painter.end();
    centres.push_back(image.pixel(36, 42));
    EXPECT_EQ(qAlpha(image.pixel(36, 42)), 255) << name;
    EXPECT_EQ(qAlpha(image.pixel(0, 83)), 0) << name << ": outside the shield";
  }
  // Compares every pair of centre colours; four emblems give six pairs, and no two may share a
  // colour. centres lines up with emblems because each pass pushes one entry, or an ASSERT ends
  // the test.
  for (std::size_t i = 0; i < centres.size(); ++i) {
    for (std::size_t j = i + 1; j < centres.size(); ++j) {
      EXPECT_NE(centres[i], centres[j]) << emblems[i].first << " and " << emblems[j].first;
    }
  }
}

}  // namespace
}  // namespace orvo::window
