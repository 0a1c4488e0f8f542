// The one window, opened by run_window in this process's offscreen
// QApplication, and its run loop ended by a queued quit().
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "orvo/app/window/run_window.h"
#include "orvo/test/temp_dir.h"
#include "orvo/test/test_pki.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/window/test/view_helpers.h"

namespace orvo::app {
namespace {

QWidget* orvo_window() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowTitle() == QStringLiteral("Orvo")) return widget;
  }
  return nullptr;
}

struct QuitWhenDone {
  QuitWhenDone() = default;
  QuitWhenDone(const QuitWhenDone&) = delete;
  QuitWhenDone& operator=(const QuitWhenDone&) = delete;
  ~QuitWhenDone() { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); }
};

// The account field has the keys when the window opens: a name, Tab and a
// password land in their own fields.
void typing_starts_in_the_account_field(QWidget& window) {
  auto* account = qobject_cast<QLineEdit*>(window.focusWidget());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->placeholderText(), QStringLiteral("Account name"));
  // As the desktop activates a new window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_EQ(QApplication::focusWidget(), account);
  QTest::keyClicks(account, QStringLiteral("ann"));
  QTest::keyClick(account, Qt::Key_Tab);
  auto* password = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(password, nullptr);
  QTest::keyClicks(password, QStringLiteral("pw"));
  EXPECT_EQ(account->text(), QStringLiteral("ann"));
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(password->text(), QStringLiteral("pw"));
}

TEST(Window, RunWindowOpensTheWindowAndEndsWithTheLoop) {
  bool checked = false;
  QTimer::singleShot(0, qApp, [&checked] {
    // Queued when this returns, also early from a failed assertion: the
    // loop ends all the same (queued sooner, it would close the window
    // under the checks).
    const QuitWhenDone quit_when_done;
    QWidget* window = orvo_window();
    ASSERT_NE(window, nullptr);
    checked = true;
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    // 1000 x 660, or no larger than the screen's free area: the offscreen
    // screen, 800 x 800, is narrower.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size = QSize(1000, 660).boundedTo(available.size());
    EXPECT_EQ(window->minimumSize(), size);
    EXPECT_EQ(window->maximumSize(), size);
    EXPECT_EQ(window->size(), size);
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Window));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("orvo-launcher"));
    // Centred in the screen's free area, and on the screen whole.
    const QRect placed = window->geometry();
    if (available.width() >= placed.width()) {
      EXPECT_EQ(placed.center().x(), available.center().x());
    } else {
      EXPECT_EQ(placed.left(), available.left());
    }
    if (available.height() >= placed.height()) {
      EXPECT_EQ(placed.center().y(), available.center().y());
    } else {
      EXPECT_EQ(placed.top(), available.top());
    }
    EXPECT_TRUE(available.contains(placed));
    QWidget* root = window::testing::visible(*window, window::element_id::launcher);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->geometry(), window->rect());
    // The first page: sign-in, its form made by the pages.
    EXPECT_NE(window::testing::visible(*window, window::element_id::sign_in), nullptr);
    window::testing::shot(*window, "window-start");
    typing_starts_in_the_account_field(*window);
  });
  orvo::testing::TempDir dir;
  window::JobSetup jobs;
  jobs.settings_folder = dir.path();
  jobs.launcher_file = dir.path() / "OrvoLauncher";
  EXPECT_EQ(run_window(*qApp, std::nullopt, std::nullopt, jobs), 0);
  EXPECT_TRUE(checked);
  delete orvo_window();  // the program never closes it; the test does
}

// The window's variables are read once, at start, into the jobs' setup.
TEST(Window, StartJobSetupTakesTheTrustFileTheRunnerWordsAndTheHome) {
  const auto pki = orvo::testing::TestPki::make();
  ASSERT_TRUE(pki) << pki.error();
  orvo::testing::TempDir dir;
  const auto pem = dir.write_file("ca.pem", pki->ca_pem());
  ASSERT_EQ(::setenv("ORVO_TRUST", pem.c_str(), 1), 0);
  ASSERT_EQ(::setenv("ORVO_RUNNER", " sh  -x ", 1), 0);
  const char* own_home = std::getenv("HOME");
  const std::optional<std::string> home_before = own_home ? std::optional<std::string>(own_home) : std::nullopt;
  ASSERT_EQ(::setenv("HOME", "/home/player one", 1), 0);
  const window::JobSetup setup = start_job_setup();
  ::unsetenv("ORVO_TRUST");
  ::unsetenv("ORVO_RUNNER");
  ::unsetenv("HOME");
  const window::JobSetup homeless = start_job_setup();
  if (home_before) ::setenv("HOME", home_before->c_str(), 1);
  EXPECT_EQ(setup.home_folder, "/home/player one");
  EXPECT_TRUE(homeless.home_folder.empty());
  EXPECT_EQ(setup.trust_pem, pki->ca_pem());
  EXPECT_EQ(setup.runner_words, (std::vector<std::string>{"sh", "-x"}));
  EXPECT_EQ(start_job_setup().trust_pem, std::nullopt);
  EXPECT_TRUE(start_job_setup().runner_words.empty());
}

}  // namespace
}  // namespace orvo::app
