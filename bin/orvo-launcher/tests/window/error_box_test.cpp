// The fatal path's box as the program makes it, shown on the offscreen
// platform (the program itself shows none there: nobody could close it).
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTextDocument>
#include <QTextOption>

#include <memory>
#include <string>

#include "error_box.h"
#include "orvo/app/fatal_record/fatal_text.h"
#include "orvo/window/test/view_helpers.h"

namespace orvo::app {
namespace {

// The height the label's text takes at `width` when lines break at spaces,
// and inside a word only when it must: the layout a label draws.
double text_height(const QLabel& label, int width) {
  QTextDocument document;
  document.setDocumentMargin(0);
  document.setDefaultFont(label.font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document.setDefaultTextOption(option);
  document.setPlainText(label.text());
  document.setTextWidth(width);
  return document.size().height();
}

std::string euros(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "\u20ac";
  return out;
}

// The text without the line breaks and the spaces they may replace.
QString without_breaks(QString text) {
  text.remove(QLatin1Char('\n'));
  text.remove(QLatin1Char(' '));
  return text;
}

TEST(ErrorBox, EveryLineOfTheMessageIsShownWhole) {
  const std::string sentence = " is not an https:// address with a host and no query";
  struct Case {
    const char* name;
    const char* shot;
    std::string message;
  };
  const Case cases[] = {
      {"a value of 105 characters without a space", "error-box-long-value",
       "OrvoLauncher could not read /d/OrvoRealm.toml:\n\nlogin.url: " + std::string(105, 'B') + sentence},
      {"a run of wide letters", "error-box-wide-run",
       "OrvoLauncher could not read x:\n\n" + std::string(300, 'W') + sentence},
      {"a run of three-byte code points", "error-box-three-byte-run",
       "OrvoLauncher could not read x:\n\n" + euros(80) + sentence},
      {"long sentences", "error-box-sentences",
       "OrvoLauncher stopped: " + std::string(30, 'a') + sentence + sentence + sentence + sentence},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = fatal_log_text(c.message);
    const std::unique_ptr<QMessageBox> box = make_error_box(text);
    box->show();
    window::testing::settle();
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(without_breaks(label->text()), without_breaks(QString::fromStdString(text)));
    // The label is as tall as its text laid out at its width: Qt cut the
    // last lines off when a word was wider than any box it could make.
    EXPECT_LE(text_height(*label, label->contentsRect().width()), label->contentsRect().height());
    EXPECT_LE(box->frameGeometry().right(), box->screen()->availableGeometry().right());
    window::testing::shot(*box, c.shot);
  }
}

}  // namespace
}  // namespace orvo::app
