// The window tests' own helpers: describe's snapshot and visible's checks.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFontInfo>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "orvo/window/kit/colour.h"
#include "orvo/window/kit/text_input.h"
#include "orvo/window/test/view_helpers.h"

namespace orvo::window {
namespace {

// Builds the tree that the describe and visible tests read, shown as a window. It holds a title
// label with its own font, an unnamed box with two TextInputs, a disabled "go" button, and a
// hidden label that shares the button's object name.
class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root.setObjectName(QStringLiteral("root"));
    auto* layout = new QVBoxLayout(&root);
    // The title has text and a part property but no object name, so the snapshot prints it by its
    // part ("title") rather than by class and id.
    auto* title = new QLabel(QStringLiteral("SIGN IN"));
    title->setProperty("part", QStringLiteral("title"));
    // An explicit family, weight and pixel size make this row read "Cinzel 700 20px" on any
    // platform; every other row prints the application font instead.
    QFont cinzel(QStringLiteral("Cinzel"));
    cinzel.setPixelSize(20);
    cinzel.setWeight(QFont::Bold);
    title->setFont(cinzel);
    layout->addWidget(title);
    auto* box = new QWidget;  // no part, id or text: skipped, its children kept
    auto* inner = new QVBoxLayout(box);
    auto* account = new TextInput(QStringLiteral("Account name"));
    account->setObjectName(QStringLiteral("account"));
    inner->addWidget(account);
    // With no object name this input prints as a bare "TextInput", and the snapshot shows its text
    // "x" marked masked instead of a placeholder.
    auto* password = new TextInput(QStringLiteral("Password"), true);
    password->setText(QStringLiteral("x"));
    inner->addWidget(password);
    layout->addWidget(box);
    auto* go = new QPushButton(QStringLiteral("Go"));
    go->setObjectName(QStringLiteral("go"));
    go->setEnabled(false);
    layout->addWidget(go);
    auto* hidden = new QLabel(QStringLiteral("hidden"));
    hidden->setObjectName(QStringLiteral("go"));
    hidden->hide();
    layout->addWidget(hidden);
    // The tree is resized and shown before any test, because describe and visible only report
    // widgets that are actually visible.
    root.resize(300, 200);
    testing::show_window(root);
  }
  QWidget root;
};

TEST_F(Fixture, DescribeIsOneLinePerVisibleWidget) {
  // Rows without their own font print the application font's pixel size, which differs between
  // platforms, so the expected text is built from QFontInfo and not from a fixed number.
  const std::string font = std::to_string(QFontInfo(QApplication::font()).pixelSize());
  // clang-format off
  EXPECT_EQ(testing::describe(root),
            "QWidget#root\n"
            "  title \"SIGN IN\" Cinzel 700 20px parchment\n"
            "  TextInput#account placeholder=\"Account name\" default 400 " + font + "px parchment\n"
            "  TextInput \"x\" masked default 400 " + font + "px parchment\n"
            "  QPushButton#go \"Go\" disabled default 400 " + font + "px parchment_dim\n");
  // clang-format on
  testing::shot(root, "helpers-fixture");
}

TEST_F(Fixture, VisibleFindsExactlyOne) {
  EXPECT_EQ(testing::visible(root, QStringLiteral("account"))->objectName(), QStringLiteral("account"));
  EXPECT_EQ(testing::visible(root, QStringLiteral("root")), &root);
  // "go" has a hidden twin, which does not count.
  EXPECT_NE(testing::visible(root, QStringLiteral("go")), nullptr);
}

TEST_F(Fixture, VisibleFailsOnZeroAndOnTwo) {
  // EXPECT_NONFATAL_FAILURE passes only if visible records a non-fatal gtest failure whose message
  // contains the count, here zero matches.
  EXPECT_NONFATAL_FAILURE(testing::visible(root, QStringLiteral("nothing")), "0 visible widgets");
  // findChildren<QLabel*> skips the QPushButton, so front() is the hidden label; showing it leaves
  // two visible widgets with the id "go".
  root.findChildren<QLabel*>(QStringLiteral("go")).front()->show();
  EXPECT_NONFATAL_FAILURE(testing::visible(root, QStringLiteral("go")), "2 visible widgets");
}

// A text's colour reads as its name in describe(); a value no name has, or
// one with another alpha, stays hex.
TEST_F(Fixture, DescribeNamesAColourOnlyWhereOneNameHasIt) {
  EXPECT_EQ(testing::colour_name(colour(colours::gold)), "gold");
  EXPECT_EQ(testing::colour_name(colour(colours::panel)), "panel");
  EXPECT_EQ(testing::colour_name(colour(colours::panel_clear)), "panel_clear");
  EXPECT_EQ(testing::colour_name(QColor(0xEB, 0xAA, 0x4C, 0x80)), std::nullopt);
  EXPECT_EQ(testing::colour_name(QColor(0x12, 0x34, 0x56)), std::nullopt);

  // The test relies on the first QLabel child of root being the title; the ASSERT stops the test
  // before the palette change if no label is found.
  auto* title = root.findChild<QLabel*>();
  ASSERT_NE(title, nullptr);
  QPalette palette = title->palette();
  // The foreground role's colour is what describe prints as the text colour, so a value with no
  // name must end the title's row in hex.
  palette.setColor(title->foregroundRole(), QColor(0x12, 0x34, 0x56));
  title->setPalette(palette);
  EXPECT_NE(testing::describe(root).find("  title \"SIGN IN\" Cinzel 700 20px #123456\n"), std::string::npos)
      << testing::describe(root);
}

// The header's every colour, found where the header lies in the tree.
std::vector<std::pair<std::string, std::string>> colours_of_the_header() {
  namespace fs = std::filesystem;
  // Collects (name, hex) pairs in file order from every colour.h under the source tree's window
  // directory that opens a colours namespace.
  std::vector<std::pair<std::string, std::string>> found;
  const std::regex constant(R"re(inline constexpr std::string_view (\w+) = "(#[0-9A-Fa-f]+)";)re");
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(ORVO_SOURCE_DIR) / "window")) {
    if (entry.path().filename() != "colour.h") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A colour.h without the colours namespace contributes nothing.
    if (text.find("namespace colours {") == std::string::npos) continue;
    for (std::sregex_iterator it(text.begin(), text.end(), constant), end; it != end; ++it)
      found.emplace_back((*it)[1], (*it)[2]);
  }
  return found;
}

// describe()'s list of names is colour.h's, each name with its own value.
TEST(ColourName, NamesEveryColourOfTheHeader) {
  const auto named = colours_of_the_header();
  // The floor of 10 keeps a scan that found nothing, for example under a wrong ORVO_SOURCE_DIR,
  // from passing with zero checks.
  ASSERT_GE(named.size(), 10u) << "no colours read from colour.h under " << ORVO_SOURCE_DIR << "/window";
  // Each header value, turned into a QColor by colour(), must map back to its own name, so two
  // names sharing one value would fail here.
  for (const auto& [name, hex] : named) EXPECT_EQ(testing::colour_name(colour(hex)), name) << hex;
}

}  // namespace
}  // namespace orvo::window
