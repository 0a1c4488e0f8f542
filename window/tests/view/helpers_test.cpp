// The window tests' own helpers: describe's snapshot and visible's checks.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "orvo/window/kit/text_input.h"
#include "orvo/window/test/view_helpers.h"

namespace orvo::window {
namespace {

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root.setObjectName(QStringLiteral("root"));
    auto* layout = new QVBoxLayout(&root);
    auto* title = new QLabel(QStringLiteral("SIGN IN"));
    title->setProperty("part", QStringLiteral("title"));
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
    root.resize(300, 200);
    testing::show_window(root);
  }
  QWidget root;
};

TEST_F(Fixture, DescribeIsOneLinePerVisibleWidget) {
  const std::string font = std::to_string(QFontInfo(QApplication::font()).pixelSize());
  // clang-format off
  EXPECT_EQ(testing::describe(root),
            "QWidget#root\n"
            "  title \"SIGN IN\" Cinzel 700 20px #e6dcc6\n"
            "  TextInput#account placeholder=\"Account name\" default 400 " + font + "px #e6dcc6\n"
            "  TextInput \"x\" masked default 400 " + font + "px #e6dcc6\n"
            "  QPushButton#go \"Go\" disabled default 400 " + font + "px #beb4a0\n");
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
  EXPECT_NONFATAL_FAILURE(testing::visible(root, QStringLiteral("nothing")), "0 visible widgets");
  root.findChildren<QLabel*>(QStringLiteral("go")).front()->show();
  EXPECT_NONFATAL_FAILURE(testing::visible(root, QStringLiteral("go")), "2 visible widgets");
}

}  // namespace
}  // namespace orvo::window
