// The window end to end, made as the program makes it, against an
// in-process development realm: only clicks and typing through the window
// handle. Each wait is a guard with a generous limit that fails with what
// the window shows, never a timing assertion.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "orvo/config/valid_config.h"
#include "orvo/dev_realm/dev_realm.h"
#include "orvo/test/temp_dir.h"
#include "orvo/window/test/view_helpers.h"
#include "window/run_window.h"

namespace orvo::window {
namespace {

namespace fs = std::filesystem;
using test::describe;
using test::shot;

constexpr int limit_ms = 60'000;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class WindowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dev_realm::Options options;
    options.data = dir.path() / "realm";
    auto started = dev_realm::DevRealm::start(options);
    ASSERT_TRUE(started) << started.error();
    realm = std::move(*started);
    auto config = config::load_config_file(realm->realm_toml_path());
    ASSERT_TRUE(config);
    JobSetup jobs = program_job_setup();
    jobs.settings_folder = dir.path() / "bin";
    fs::create_directories(jobs.settings_folder);
    jobs.config_from_env = true;
    jobs.trust_pem = read_all(realm->ca_pem_path());
    jobs.launcher_file = dir.path() / "bin" / "OrvoLauncher";
    window = app::open_window(*qApp, std::move(*config), std::nullopt, std::move(jobs));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->windowHandle()));
  }
  void TearDown() override {
    window.reset();
    test::settle();
  }

  QWidget* shown(const QString& id) {
    QWidget* found = nullptr;
    for (QWidget* widget : window->findChildren<QWidget*>(id)) {
      if (widget->isVisible()) found = widget;
    }
    return found;
  }
  bool shows(std::string_view text) { return describe(*window).find(text) != std::string::npos; }
  void click(const QString& id) {
    QWidget* widget = shown(id);
    ASSERT_NE(widget, nullptr) << id.toStdString() << "\n" << describe(*window);
    test::click(*widget);
  }
  QLineEdit* input(const QString& placeholder) {
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
      if (edit->isVisible() && edit->placeholderText() == placeholder) return edit;
    }
    return nullptr;
  }
  void type_into(const QString& placeholder, std::string_view text) {
    QLineEdit* edit = input(placeholder);
    ASSERT_NE(edit, nullptr) << placeholder.toStdString() << "\n" << describe(*window);
    test::click(*edit);
    ASSERT_TRUE(edit->hasFocus());
    for (const char c : text) QTest::keyClick(window->windowHandle(), c);
    test::settle();
    ASSERT_EQ(edit->text().toStdString(), text);
  }
  void wait_until(std::string_view text) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(text); }, limit_ms)) << text << "\n" << describe(*window);
  }

  orvo::test::TempDir dir;
  std::unique_ptr<dev_realm::DevRealm> realm;
  std::unique_ptr<QWidget> window;
};

TEST_F(WindowEndToEnd, SignsUpWithASecondFactorInstallsChecksAndResetsThePassword) {
  wait_until("Login");
  shot(*window, "e2e-1-start");
  click("to-sign-up");
  wait_until("CREATE YOUR ACCOUNT");
  type_into("Account name", "ada");
  type_into("name@example.com", "ada+2fa@example.invalid");
  type_into("Password", "correct horse");
  type_into("Password again", "correct horse");
  shot(*window, "e2e-2-sign-up");
  click("sign-up");
  wait_until("TWO-FACTOR SIGN-IN");
  type_into("123456", "123456");
  click("trust-device");
  wait_until("\u2713");
  click("send-code");
  wait_until("Install");
  wait_until("Orvo is not installed yet: 4.2 MB to download.");
  EXPECT_TRUE(shows("Patch 1")) << describe(*window);
  EXPECT_TRUE(shows("Patch 2")) << describe(*window);
  shot(*window, "e2e-3-home");

  click("go");
  wait_until("Version 2: ready to play.");
  EXPECT_NE(shown("go"), nullptr);
  EXPECT_EQ(qobject_cast<QPushButton*>(shown("go"))->text(), "Play");
  shot(*window, "e2e-4-installed");
  click("check-updates");
  wait_until("Orvo is up to date: version 2.");
  click("settings");
  wait_until("Installed: version 2. The realm is at version 2.");
  shot(*window, "e2e-5-settings");
  click("home");
  wait_until("PATCH NOTES");

  // A password reset with the mailed code, then a sign-in with Enter: the
  // trusted device asks for no code.
  click("sign-out");
  wait_until("SIGN IN");
  click("to-reset");
  wait_until("RESET YOUR PASSWORD");
  type_into("name@example.com", "ada+2fa@example.invalid");
  click("send-code");
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("set-password") != nullptr; }, limit_ms)) << describe(*window);
  std::string code;
  for (const auto& entry : fs::directory_iterator(realm->outbox_dir())) {
    if (!entry.path().filename().string().ends_with("-reset.txt")) continue;
    std::string mail = read_all(entry.path());
    code = mail.substr(mail.rfind(": ") + 2, 8);
  }
  ASSERT_EQ(code.size(), 8u);
  type_into("Code from the mail", code);
  type_into("Password", "battery staple");
  type_into("Password again", "battery staple");
  shot(*window, "e2e-6-reset");
  click("set-password");
  wait_until("Password changed");
  if (shown("to-reset") == nullptr) click("reset-to-sign-in");
  wait_until("SIGN IN");
  if (input("Account name")->text().isEmpty()) type_into("Account name", "ada");
  type_into("Password", "battery staple");
  QTest::keyClick(window->windowHandle(), Qt::Key_Return);
  wait_until("PATCH NOTES");
  EXPECT_FALSE(shows("TWO-FACTOR SIGN-IN"));
  shot(*window, "e2e-7-signed-in-again");

  const std::string settings = read_all(dir.path() / "bin" / "OrvoLauncher.json");
  EXPECT_NE(settings.find("ada"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("correct horse"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("battery staple"), std::string::npos) << settings;
  EXPECT_EQ(settings.find(code), std::string::npos) << settings;
}

}  // namespace
}  // namespace orvo::window
