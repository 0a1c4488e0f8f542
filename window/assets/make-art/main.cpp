// orvo-make-art SRC OUT WIDTH HEIGHT [FONT...]: renders one of our SVG
// drawings into a picture of exactly WIDTH x HEIGHT, PNG (8-bit RGBA) or JPEG
// (quality 90) by OUT's extension. The fonts are registered first, so a
// drawing's text can name their families. Runs at build time, offscreen.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

int fail(const std::string& text) {
  std::fprintf(stderr, "orvo-make-art: %s\n", text.c_str());
  return 1;
}

bool parse_size(const char* text, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed <= 0 || parsed > 16384) return false;
  value = static_cast<int>(parsed);
  return true;
}

QImage render(QSvgRenderer& renderer, int width, int height, bool opaque) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(opaque ? Qt::black : Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  renderer.render(&painter);
  painter.end();
  return opaque ? image.convertToFormat(QImage::Format_RGB888) : image.convertToFormat(QImage::Format_RGBA8888);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return fail("usage: orvo-make-art SRC OUT WIDTH HEIGHT [FONT...]");
  int width = 0;
  int height = 0;
  if (!parse_size(argv[3], width) || !parse_size(argv[4], height)) return fail("bad size");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);

  for (int i = 5; i < argc; ++i) {
    if (QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[i])) < 0) {
      return fail(std::string("the toolkit refused the font ") + argv[i]);
    }
  }
  QFile source(QString::fromLocal8Bit(argv[1]));
  if (!source.open(QIODevice::ReadOnly)) return fail(std::string("cannot read ") + argv[1]);
  QSvgRenderer renderer(source.readAll());
  if (!renderer.isValid()) return fail(std::string("not a drawing: ") + argv[1]);

  const QString out = QString::fromLocal8Bit(argv[2]);
  const bool jpeg = out.endsWith(QStringLiteral(".jpg")) || out.endsWith(QStringLiteral(".jpeg"));
  const QImage image = render(renderer, width, height, jpeg);
  if (!image.save(out, jpeg ? "JPG" : "PNG", jpeg ? 90 : -1)) {
    return fail(std::string("cannot write ") + argv[2]);
  }
  return 0;
}
