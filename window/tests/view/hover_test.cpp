// The five hover styles on real widgets under an offscreen pointer: what
// changes under the pointer, and that leaving restores the element's look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QWidget>

#include "orvo/window/kit/hover.h"
#include "orvo/window/kit/style_sheet.h"
#include "orvo/window/test/view_helpers.h"

namespace orvo::window {
namespace {

using testing::pixel;

// The fixture's own look, given by type and property as every element's is;
// a full block glyph makes the text colour samplable.
const QString fixture_rule = QStringLiteral(
    "QPushButton[part=\"fixture\"] { color: #404040; border: 3px solid #534A38; "
    "background: #101010; font-size: 40px; padding: 0; }\n");

// What look() samples from the button: the text and border colours as lowercase hex names for
// exact comparison, and the two inner fill colours as QColor for a tolerant one.
struct Look {
  QString text;
  QString border;
  QColor top;  // the fill just inside the border, top and bottom
  QColor bottom;
};

// The alpha channel is ignored, and each of red, green and blue may differ by up to 6. For example
// #101010 against #161616 passes, while #101010 against #171010 fails, since red differs by 7.
bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6;
}

class Hover : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture rule sets the button's base look, and the application sheet follows it so that
    // its hover rules apply on top; TearDown puts back the sheet without the fixture rule so later
    // tests do not see it.
    qApp->setStyleSheet(fixture_rule + style_sheet());
    window.setFixedSize(300, 200);
    button = new QPushButton(QStringLiteral("\u2588"), &window);
    button->setProperty("part", QStringLiteral("fixture"));
    // A 140x90 button inside the 300x200 window, well away from its edges.
    button->setGeometry(40, 40, 140, 90);
    testing::show_window(window);
  }
  void TearDown() override { qApp->setStyleSheet(style_sheet()); }

  Look look() {
    // The centre lies on the block glyph, giving the text colour. x=1 at mid height falls inside
    // the 3 px border. (6,4) and (6,h-5) lie just inside the border at top and bottom; with h=90
    // these are y=4 and y=85.
    const int h = button->height();
    return {pixel(*button, button->rect().center()).name(), pixel(*button, {1, h / 2}).name(), pixel(*button, {6, 4}),
            pixel(*button, {6, h - 5})};
  }

  QWidget window;
  QPushButton* button = nullptr;
};

// One hover style: the name expected in hover_property, the function that applies it, and the
// expected colours while hovered.
struct HoverCase {
  const char* style;
  QPushButton* (*apply)(QPushButton*);
  const char* text;  // under the pointer
  const char* border;
  const char* top;
  const char* bottom;
};

TEST_F(Hover, EachStyleUnderThePointerAndAfter) {
  const HoverCase cases[] = {
      {"link", link_hover<QPushButton>, "#ede5bf", "#534a38", "#101010", "#101010"},
      {"button", button_hover<QPushButton>, "#ede5bf", "#beb4a0", "#5e2a22", "#491b14"},
      {"realm-card", realm_card_hover<QPushButton>, "#404040", "#b08a50", "#3d3122", "#211910"},
      {"minimize", minimize_hover<QPushButton>, "#404040", "#9f926b", "#101010", "#101010"},
      {"close", close_hover<QPushButton>, "#ede5bf", "#9f926b", "#491b14", "#491b14"},
  };
  for (const HoverCase& c : cases) {
    SCOPED_TRACE(c.style);
    EXPECT_EQ(c.apply(button), button);
    EXPECT_EQ(button->property(hover_property).toString().toStdString(), c.style);
    // All cases run on one button, so each later case also applies its style over the previous
    // one. Leaving first ensures the base look is sampled with the pointer away.
    testing::leave(*button);
    const Look before = look();
    EXPECT_EQ(before.text, QStringLiteral("#404040"));
    EXPECT_EQ(before.border, QStringLiteral("#534a38"));
    EXPECT_EQ(before.top.name(), QStringLiteral("#101010"));

    testing::hover(*button);
    const Look under = look();
    EXPECT_EQ(under.text.toStdString(), c.text);
    EXPECT_EQ(under.border.toStdString(), c.border);
    // Fills are compared with near() rather than exactly, unlike text and border, which are
    // compared as hex names.
    EXPECT_TRUE(near(under.top, QColor(QString::fromLatin1(c.top)))) << under.top.name().toStdString();
    EXPECT_TRUE(near(under.bottom, QColor(QString::fromLatin1(c.bottom)))) << under.bottom.name().toStdString();

    testing::leave(*button);
    const Look after = look();
    EXPECT_EQ(after.text, before.text);
    EXPECT_EQ(after.border, before.border);
    // After the pointer leaves, text, border and top fill must match the base look exactly.
    EXPECT_EQ(after.top, before.top);
  }
  testing::shot(window, "hover-fixture");
}

TEST_F(Hover, ALaterStyleReplacesTheEarlierOne) {
  // Applying button then close must give exactly the close case's colours, with none of the button
  // style's left over.
  close_hover(button_hover(button));
  testing::hover(*button);
  const Look under = look();
  EXPECT_EQ(under.text, QStringLiteral("#ede5bf"));
  EXPECT_EQ(under.border, QStringLiteral("#9f926b"));
  EXPECT_EQ(under.top.name(), QStringLiteral("#491b14"));
  EXPECT_EQ(under.bottom.name(), QStringLiteral("#491b14"));
}

TEST_F(Hover, DisabledButtonKeepsItsLook) {
  button_hover(button);
  button->setEnabled(false);
  testing::leave(*button);
  // The whole rendered image is compared, so a disabled button may not change a single pixel under
  // the pointer.
  const QImage before = button->grab().toImage();
  testing::hover(*button);
  EXPECT_EQ(button->grab().toImage(), before);
}

TEST(StyleSheet, HoldsNoEightDigitHashColour) {
  const QString sheet = style_sheet();
  // Any run of eight hex digits after a # anywhere in the sheet fails, and the sheet must end with
  // a closing brace once trimmed.
  EXPECT_FALSE(sheet.contains(QRegularExpression(QStringLiteral("#[0-9A-Fa-f]{8}")))) << sheet.toStdString();
  EXPECT_TRUE(sheet.trimmed().endsWith(QStringLiteral("}")));
  // The hover rules come last.
  EXPECT_GT(sheet.indexOf(QStringLiteral("[hover=")), sheet.lastIndexOf(QStringLiteral("QLineEdit")));
}

}  // namespace
}  // namespace orvo::window
