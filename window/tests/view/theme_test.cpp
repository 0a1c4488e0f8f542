// The theme: palette roles, the Cinzel faces, the refused-font path, and
// pixel probes of the kit's input and tooltip on a real offscreen window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidget>

#include "orvo/test/log_capture.h"
#include "orvo/window/kit/text_input.h"
#include "orvo/window/kit/theme.h"
#include "orvo/window/test/view_helpers.h"

namespace orvo::window {
namespace {

using testing::pixel;

// One row of the palette table. `colour` is the lowercase #rrggbb that `QColor::name()` returns,
// and `name` only labels failures.
struct RoleCase {
  QPalette::ColorRole role;
  const char* name;
  const char* colour;
};

TEST(Theme, PaletteRolesInEveryGroup) {
  const RoleCase cases[] = {
      {QPalette::Window, "Window", "#0e0907"},
      {QPalette::Base, "Base", "#0e0907"},
      {QPalette::WindowText, "WindowText", "#e6dcc6"},
      {QPalette::Text, "Text", "#e6dcc6"},
      {QPalette::PlaceholderText, "PlaceholderText", "#8c7e66"},
      {QPalette::Highlight, "Highlight", "#491b14"},
      {QPalette::Button, "Button", "#491b14"},
      {QPalette::ButtonText, "ButtonText", "#beb4a0"},
      {QPalette::ToolTipBase, "ToolTipBase", "#241b18"},
      {QPalette::ToolTipText, "ToolTipText", "#e6dcc6"},
  };
  const QPalette palette = QApplication::palette();
  for (const RoleCase& c : cases) {
    // Every role is checked in all three groups, so a role themed in only one group fails. Alpha
    // is checked separately because `name()` drops it.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      const QColor actual = palette.color(group, c.role);
      EXPECT_EQ(actual.name().toStdString(), c.colour) << c.name << " in group " << group;
      EXPECT_EQ(actual.alpha(), 255) << c.name;
    }
  }
}

// Link stands for the roles the theme leaves out: they must still equal the style's standard
// palette.
TEST(Theme, RoleNotInTheTableKeepsItsDefault) {
  const QPalette standard = QApplication::style()->standardPalette();
  EXPECT_EQ(QApplication::palette().color(QPalette::Link), standard.color(QPalette::Link));
}

// `initFrom` puts the widget into the option, which is how the style can see `own_caret_property`.
// The plain edit and the call with no option still get a positive width, so the zero applies only
// to widgets that set the property.
TEST(Theme, OnlyAnOwnCaretWidgetHasNoQtCaret) {
  QLineEdit own;
  own.setProperty(own_caret_property, true);
  QLineEdit plain;
  QStyleOptionFrame option;
  option.initFrom(&own);
  EXPECT_EQ(QApplication::style()->pixelMetric(QStyle::PM_TextCursorWidth, &option), 0);
  option.initFrom(&plain);
  EXPECT_GT(QApplication::style()->pixelMetric(QStyle::PM_TextCursorWidth, &option), 0);
  EXPECT_GT(QApplication::style()->pixelMetric(QStyle::PM_TextCursorWidth), 0);
}

TEST(Theme, CinzelRegularAndBoldAreRegistered) {
  // Asserted first, because without the family the later font checks would compare fallback faces.
  ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Cinzel")));
  const QStringList styles = QFontDatabase::styles(QStringLiteral("Cinzel"));
  EXPECT_TRUE(styles.contains(QStringLiteral("Regular"))) << styles.join(", ").toStdString();
  EXPECT_TRUE(styles.contains(QStringLiteral("Bold"))) << styles.join(", ").toStdString();
  QFont regular(QStringLiteral("Cinzel"));
  regular.setPixelSize(20);
  QFont bold = regular;
  bold.setWeight(QFont::Bold);
  // `QFontInfo` reports the face actually resolved, so a fallback would show another family here.
  // A wider advance for the same text shows that bold is not drawn with the regular glyphs.
  EXPECT_EQ(QFontInfo(regular).family(), QStringLiteral("Cinzel"));
  EXPECT_EQ(QFontInfo(bold).weight(), QFont::Bold);
  EXPECT_GT(QFontMetrics(bold).horizontalAdvance(QStringLiteral("SIGN IN")),
            QFontMetrics(regular).horizontalAdvance(QStringLiteral("SIGN IN")));
}

TEST(Theme, RefusedFontDataIsOneWarningAndTheColoursStillSet) {
  // The palette is reset first, so the Window check at the end proves `apply_theme_with` set the
  // colours again even though both faces were refused.
  QApplication::setPalette(QApplication::style()->standardPalette());
  orvo::testing::LogCapture capture;
  const FontFace garbage[] = {{QStringLiteral("broken.ttf"), QByteArray("not a font at all")},
                              {QStringLiteral("empty.ttf"), QByteArray()}};
  apply_theme_with(*qApp, garbage);
  // Both refused faces give a single warning, naming the files in the order they were passed,
  // separated by a comma.
  EXPECT_EQ(capture.count(log::Level::Warn), 1u);
  EXPECT_EQ(capture.messages(log::Level::Warn, "OrvoLauncher::theme"),
            std::vector<std::string>{"the Cinzel face: the toolkit refused the font data of broken.ttf, empty.ttf"});
  EXPECT_EQ(QApplication::palette().color(QPalette::Window).name(), QStringLiteral("#0e0907"));
}

// Pixel probes of the kit's input: caret, border, selection, placeholder.
class InputPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    window.setFixedSize(320, 120);
    auto* layout = new QVBoxLayout(&window);
    // Full-block glyphs at 40 px paint large flat areas of one colour, so exact-colour counts stay
    // well above the thresholds. The second input exists so focus can be moved away from this one.
    input = new TextInput(QStringLiteral("\u2588\u2588\u2588"));
    QFont font = input->font();
    font.setPixelSize(40);
    input->setFont(font);
    input->setFixedSize(280, 64);
    other = new TextInput(QStringLiteral("other"));
    layout->addWidget(input);
    layout->addWidget(other);
    testing::show_window(window);
  }

  // The match is exact on RGB, with alpha ignored, so anti-aliased edges are not counted; only
  // flat interiors are.
  static int count(const QImage& image, const char* hex) {
    const QColor wanted(QString::fromLatin1(hex));
    int found = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) found += image.pixelColor(x, y).rgb() == wanted.rgb();
    }
    return found;
  }

  QWidget window;
  TextInput* input = nullptr;
  TextInput* other = nullptr;
};

TEST_F(InputPixels, BorderAndPlaceholder) {
  other->setFocus();
  // Focus changes repaint later, so `settle` runs before each probe. The left edge at mid-height
  // is border, not text.
  testing::settle();
  EXPECT_EQ(pixel(*input, {0, 32}).name(), QStringLiteral("#534a38"));
  EXPECT_GT(count(input->grab().toImage(), "#8c7e66"), 100);
  input->setFocus();
  testing::settle();
  EXPECT_EQ(pixel(*input, {0, 32}).name(), QStringLiteral("#9f926b"));
  testing::shot(window, "theme-input-focused");
}

TEST_F(InputPixels, OnlyTheGoldCaretIsDrawn) {
  input->setText(QStringLiteral("ab"));
  input->setFocus();
  testing::settle();
  const QImage image = input->grab().toImage();
  EXPECT_GT(count(image, "#ebaa4c"), 10);
  // Besides the gold caret, the test expects no pixel of this second colour.
  EXPECT_EQ(count(image, "#f1f6f8"), 0);
  other->setFocus();
  testing::settle();
  EXPECT_EQ(count(input->grab().toImage(), "#ebaa4c"), 0) << "no caret without focus";
}

TEST_F(InputPixels, SelectionBackground) {
  // Spaces draw no ink, so once all is selected the selected area shows only the selection
  // background.
  input->setText(QStringLiteral("        "));
  input->setFocus();
  input->selectAll();
  testing::settle();
  EXPECT_GT(count(input->grab().toImage(), "#491b14"), 200);
}

TEST(Tooltip, Background) {
  QWidget anchor;
  anchor.setFixedSize(100, 100);
  testing::show_window(anchor);
  // The tip is a private top-level `QTipLabel`, so it is found by class name among the top-level
  // widgets rather than through a public type.
  QToolTip::showText(anchor.mapToGlobal(QPoint(10, 10)), QStringLiteral("a tip"), &anchor);
  testing::settle();
  QWidget* tip = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget;
  }
  ASSERT_NE(tip, nullptr);
  // (2, 2) lies inside the tip and shows its background; x = 0 at mid-height lies on its border.
  EXPECT_EQ(pixel(*tip, {2, 2}).name(), QStringLiteral("#241b18"));
  EXPECT_EQ(pixel(*tip, {0, tip->height() / 2}).name(), QStringLiteral("#534a38"));
  QToolTip::hideText();
  testing::settle();
}

// A thin bronze handle, no arrows and no track of its own: the kit's bar is
// a bevelled bright one in this palette.
TEST(ScrollBar, ThinHandleWithoutArrows) {
  QWidget window;
  window.setFixedSize(200, 200);
  // The window's own colour shows through wherever the bar draws no track. A 1000-pixel child in a
  // 200-pixel window forces the vertical bar to appear, with the handle at the top.
  window.setStyleSheet(QStringLiteral("background: #0B0605;"));
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* area = new QScrollArea();
  auto* tall = new QWidget();
  tall->setFixedSize(150, 1000);
  area->setWidget(tall);
  layout->addWidget(area);
  testing::show_window(window);
  QScrollBar* bar = area->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->width(), 8);
  // The handle starts at the bar's top: no arrow button above it.
  EXPECT_EQ(pixel(*bar, {4, 4}).name(), QStringLiteral("#534a38"));
  // Near the bottom, below the handle, the window colour shows through, so the bar has no track or
  // arrow of its own there.
  EXPECT_EQ(pixel(*bar, {4, bar->height() - 4}).name(), QStringLiteral("#0b0605"));
}

}  // namespace
}  // namespace orvo::window
