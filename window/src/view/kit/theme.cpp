#include "orvo/window/kit/theme.h"

#include <array>
#include <clocale>
#include <string>
#include <string_view>
#include <utility>

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStringList>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextLayout>

#include "log_targets.h"
#include "orvo/log/log.h"
#include "orvo/window/kit/assets.h"
#include "orvo/window/kit/colour.h"
#include "orvo/window/kit/style_sheet.h"

namespace orvo::window {
namespace {

using namespace colours;

constexpr std::array<std::string_view, 2> cinzel_files = {"fonts/Cinzel-Regular.ttf", "fonts/Cinzel-Bold.ttf"};

// The embedded data as a QByteArray over the executable's own bytes.
QByteArray raw_bytes(std::span<const std::byte> bytes) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void register_faces(std::span<const FontFace> faces) {
  QStringList refused;
  for (const FontFace& face : faces) {
    if (QFontDatabase::addApplicationFontFromData(face.data) < 0) refused << face.file;
  }
  if (refused.isEmpty()) return;
  // Qt says only that it refused, never why.
  ORVO_WARN(theme_target, "the Cinzel face: the toolkit refused the font data of {}",
            refused.join(QStringLiteral(", ")).toStdString());
}

void set_role(QPalette& palette, QPalette::ColorRole role, std::string_view hex) {
  palette.setColor(QPalette::All, role, colour(hex));
}

QPalette theme_palette(const QPalette& standard) {
  QPalette palette = standard;
  set_role(palette, QPalette::Window, background);
  set_role(palette, QPalette::Base, background);
  set_role(palette, QPalette::WindowText, parchment);
  set_role(palette, QPalette::Text, parchment);
  set_role(palette, QPalette::PlaceholderText, muted);
  set_role(palette, QPalette::Highlight, wine);
  set_role(palette, QPalette::Button, wine);
  set_role(palette, QPalette::ButtonText, parchment_dim);
  set_role(palette, QPalette::ToolTipBase, popover);
  set_role(palette, QPalette::ToolTipText, parchment);
  return palette;
}

// Qt shapes every text in HarfBuzz's default language, which HarfBuzz reads
// from LC_CTYPE the first time it is asked and keeps for the process. Under
// a Turkish locale Cinzel then draws the small capital of "i" dotted
// ("VERİFY & REPAİR"); the window's words are English whatever the player's
// locale. So the first text is shaped here, before any widget draws, under
// LC_CTYPE "C" (a language with no local forms), and the player's locale is
// put back for everything else.
// setlocale switches the locale of the whole process, under every thread:
// this is safe only because it runs on the main thread before the launcher
// starts any thread of its own (the job pool, the settings writer, the
// credential store's); never call it from a job or once the window runs.
void shape_in_a_neutral_language() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string players = current != nullptr ? current : "C";
  std::setlocale(LC_CTYPE, "C");
  QTextLayout layout(QStringLiteral("i"), QFont(QString::fromLatin1(cinzel_family)));
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  std::setlocale(LC_CTYPE, players.c_str());
}

}  // namespace

OrvoStyle::OrvoStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int OrvoStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  // The line edit asks at paint time with no widget, only the option's
  // style object, which is the line edit itself.
  if (metric == PM_TextCursorWidth && option != nullptr && option->styleObject != nullptr &&
      option->styleObject->property(own_caret_property).toBool()) {
    return 0;
  }
  return QProxyStyle::pixelMetric(metric, option, widget);
}

void apply_theme(QApplication& app) {
  std::vector<FontFace> faces;
  for (std::string_view name : cinzel_files) {
    const auto bytes = embedded_file(name);
    if (!bytes) continue;
    faces.push_back({QString::fromUtf8(name.substr(name.find('/') + 1)), raw_bytes(*bytes)});
  }
  apply_theme_with(app, faces);
}

void apply_theme_with(QApplication& app, std::span<const FontFace> faces) {
  register_faces(faces);
  shape_in_a_neutral_language();
  auto* style = new OrvoStyle;  // the application takes it
  QApplication::setStyle(style);
  QApplication::setPalette(theme_palette(style->standardPalette()));
  app.setStyleSheet(style_sheet());
}

}  // namespace orvo::window
