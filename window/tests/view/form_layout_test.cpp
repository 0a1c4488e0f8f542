// The form panels' column at the window's real width: every row gets the
// height its content needs and no row runs into the next, also when texts
// wrap (a long account name, a long failure).

#include <QLayout>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>

#include "orvo/window/view/pages.h"
#include "view_fixture.h"

namespace orvo::window_testing {
namespace {

using window::LauncherPage;

class FormLayoutTest : public ViewTest {
 protected:
  void open(LauncherPage page) {
    if (!view) {
      make_view(window::launcher_pages(actions(), [this](window::InputId id) {
        return inputs[static_cast<std::size_t>(id)];
      }));
    }
    state().page = page;
    draw();
  }

  // The rows of the panel that holds the widget with this id, top to bottom.
  ::testing::AssertionResult rows_fit(const char* id) {
    QWidget* inside = find_visible(view.get(), id);
    if (!inside) return ::testing::AssertionFailure() << "no " << id << "\n" << describe(view.get());
    QWidget* panel = inside->parentWidget();
    while (panel && !panel->layout()) panel = panel->parentWidget();
    QLayout* column = panel->layout();
    int bottom = 0;
    for (int i = 0; i < column->count(); ++i) {
      QWidget* row = column->itemAt(i)->widget();
      if (!row || !row->isVisible()) continue;
      const int needed = row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
      const std::string name = row->objectName().toStdString() + " (" + row->metaObject()->className() + ")";
      if (row->height() < needed) {
        return ::testing::AssertionFailure() << name << " is " << row->height() << " px high, needs " << needed;
      }
      if (row->y() < bottom) {
        return ::testing::AssertionFailure() << name << " starts at " << row->y() << ", above " << bottom;
      }
      bottom = row->geometry().bottom() + 1;
    }
    if (bottom > panel->height()) return ::testing::AssertionFailure() << "the rows end below the panel";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(FormLayoutTest, EveryRowGetsItsHeightWhenTextsWrap) {
  launcher::TwoFactorChallenge challenge;
  challenge.account = "a_very_long_account_name";
  state().two_factor = challenge;
  const std::string failure(300, 'x');
  const struct {
    LauncherPage page;
    const char* id;
    bool code_sent;
  } forms[] = {
      {LauncherPage::SignIn, "sign-in", false},         {LauncherPage::TwoFactorSignIn, "send-code", false},
      {LauncherPage::SignUp, "sign-up", false},         {LauncherPage::Reset, "send-code", false},
      {LauncherPage::Reset, "set-password", true},
  };
  for (const auto& form : forms) {
    for (const bool with_failure : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(form.page)) + (with_failure ? " with a failure" : ""));
      state().code_sent = form.code_sent;
      state().message_kind = window::MessageKind::Failure;
      state().message_title = "Sign-in failed";
      state().message_text = with_failure ? failure : "";
      open(form.page);
      EXPECT_TRUE(rows_fit(form.id));
      // An input is never squeezed below the height it asks for.
      for (QLineEdit* input : view->findChildren<QLineEdit*>()) {
        if (!input->isVisible()) continue;
        EXPECT_GE(input->height(), input->sizeHint().height()) << describe(view.get());
      }
    }
  }
}

}  // namespace
}  // namespace orvo::window_testing
