#pragma once
// The widget kit's theme, set once before the window opens: the Cinzel face
// registered from the embedded fonts, the palette roles, the one style sheet
// and OrvoStyle (Fusion with a caret that TextInput paints itself).

#include <span>

#include <QByteArray>
#include <QProxyStyle>
#include <QString>

class QApplication;

namespace orvo::window {

// The family name elements ask for after apply_theme.
inline constexpr const char* cinzel_family = "Cinzel";

// A widget with this property set to true paints its own caret: OrvoStyle
// gives it a text cursor width of 0.
inline constexpr const char* own_caret_property = "ownCaret";

// One font file to register: its name (for the log) and its bytes.
struct FontFace {
  QString file;
  QByteArray data;
};

// Fusion, except that a widget with own_caret_property gets no Qt caret.
class OrvoStyle final : public QProxyStyle {
 public:
  OrvoStyle();
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
};

// The embedded Regular and Bold Cinzel files, then apply_theme_with. Call
// it on the main thread before the launcher starts any thread of its own:
// it switches the process's LC_CTYPE and back, which no other thread may
// see happen.
void apply_theme(QApplication& app);

// Registers `faces` (each refused one named in one WARN, target
// "OrvoLauncher::theme"), fixes the language texts are shaped in to one
// without local forms (whatever the player's locale; LC_CTYPE is switched
// for it and back, so the same rule as apply_theme's holds), then sets
// OrvoStyle, the palette and the style sheet. Never fails.
void apply_theme_with(QApplication& app, std::span<const FontFace> faces);

}  // namespace orvo::window
