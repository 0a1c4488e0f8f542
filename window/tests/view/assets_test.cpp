// The asset source's table, the embedded icons and the masked input's toggle.
#include <gtest/gtest.h>

#include <QAction>
#include <QIcon>
#include <QImage>

#include "orvo/base/read_file.h"
#include "orvo/window/kit/assets.h"
#include "orvo/window/kit/text_input.h"
#include "orvo/window/test/view_helpers.h"

namespace orvo::window {
namespace {

// A file that cannot be read gives "", so the comparison that follows fails instead of stopping
// the case.
std::string source_file(const char* relative) {
  return base::read_file(std::string(ORVO_SOURCE_DIR) + "/window/assets/" + relative).value_or("");
}

// Views the embedded bytes as characters, to compare them with the file on disk.
std::string text_of(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(Assets, LoadsTheTwoIconsWithoutCopying) {
  for (const char* name : {"icons/eye.svg", "icons/eye-off.svg"}) {
    const auto first = Assets::load(name);
    ASSERT_TRUE(first) << name;
    EXPECT_EQ(text_of(*first), source_file(name)) << name;
    const auto second = Assets::load(name);
    ASSERT_TRUE(second);
    // Two loads give the same data pointer, so load returns a view of the same embedded storage
    // each time and copies nothing.
    EXPECT_EQ(first->data(), second->data()) << name;
  }
}

TEST(Assets, OnlyExactNamesOfTheTable) {
  // Wrong case, no extension, a doubled or leading slash, names that are not in the table, and the
  // empty name all give nothing. The bold font is absent from the Assets table even though
  // embedded_file finds it.
  for (const char* path : {"icons/Eye.svg", "icons/eye", "icons//eye.svg", "/icons/eye.svg", "fonts/Cinzel-Bold.ttf",
                           "emblems/open.svg", ""}) {
    EXPECT_FALSE(Assets::load(path)) << path;
  }
}

TEST(Assets, ListsByPrefixInTableOrder) {
  using Names = std::vector<std::string>;
  const Names both{"icons/eye.svg", "icons/eye-off.svg"};
  // Matching is by prefix, and "" matches everything. The order is the table's: byte order would
  // put "icons/eye-off.svg" first, because '-' sorts before '.'.
  EXPECT_EQ(Assets::list("icons/eye"), both);
  EXPECT_EQ(Assets::list(""), both);
  EXPECT_EQ(Assets::list("icons/eye-"), Names{"icons/eye-off.svg"});
  EXPECT_EQ(Assets::list("img/"), Names{});
}

TEST(Assets, EmbeddedFilesByResourceName) {
  EXPECT_TRUE(embedded_file("fonts/Cinzel-Regular.ttf"));
  EXPECT_TRUE(embedded_file("fonts/Cinzel-Bold.ttf"));
  EXPECT_FALSE(embedded_file("fonts/Cinzel.ttf"));
}

TEST(MaskedInput, ToggleSwitchesEchoModeBothWays) {
  TextInput plain(QStringLiteral("Account name"));
  EXPECT_FALSE(plain.masked());
  // An unmasked input has no toggle action at all.
  EXPECT_EQ(plain.toggle(), nullptr);
  EXPECT_EQ(plain.echoMode(), QLineEdit::Normal);

  TextInput input(QStringLiteral("Password"), true);
  ASSERT_TRUE(input.masked());
  EXPECT_EQ(input.echoMode(), QLineEdit::Password);
  input.toggle()->trigger();
  EXPECT_EQ(input.echoMode(), QLineEdit::Normal);
  input.toggle()->trigger();
  EXPECT_EQ(input.echoMode(), QLineEdit::Password);
}

TEST(MaskedInput, IconIsDrawnInTheMutedColour) {
  TextInput input(QStringLiteral("Password"), true);
  std::vector<QImage> icons;  // the eye while hidden, struck through while shown
  for (int round = 0; round < 2; ++round) {
    const QImage image = input.toggle()->icon().pixmap(32).toImage();
    icons.push_back(image);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Only fully opaque pixels are checked, so antialiased edges do not count.
        if (c.alpha() != 255) continue;
        ++opaque;
        EXPECT_EQ(c.name(), QStringLiteral("#8c7e66")) << x << "," << y;
      }
    }
    // More than 10 opaque pixels shows that the icon actually drew.
    EXPECT_GT(opaque, 10) << "round " << round;
    input.toggle()->trigger();  // the other icon
  }
  EXPECT_NE(icons[0], icons[1]);
}

TEST(MaskedInput, ToggleClickedThroughTheWindow) {
  QWidget window;
  window.setFixedSize(300, 60);
  auto* input = new TextInput(QStringLiteral("Password"), true, &window);
  input->setGeometry(10, 10, 280, 32);
  testing::show_window(window);
  QWidget* button = nullptr;
  for (QWidget* child : input->findChildren<QWidget*>()) {
    // Takes the last visible tool button among the input's children.
    if (child->inherits("QToolButton") && child->isVisible()) button = child;
  }
  ASSERT_NE(button, nullptr);
  // A real click through the shown window, not a direct trigger() of the action.
  testing::click(*button);
  EXPECT_EQ(input->echoMode(), QLineEdit::Normal);
  testing::click(*button);
  EXPECT_EQ(input->echoMode(), QLineEdit::Password);
}

}  // namespace
}  // namespace orvo::window
