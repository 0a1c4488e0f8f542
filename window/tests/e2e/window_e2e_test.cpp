// The window end to end, made as the program makes it (its configuration
// and job setup read from ORVO_CONFIG, ORVO_TRUST and ORVO_RUNNER), against
// an in-process development realm: only clicks and typing through the window
// handle. Each wait is a guard with a generous limit that fails with what
// the window shows, never a timing assertion.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "orvo/app/window/run_window.h"
#include "orvo/config/valid_config.h"
#include "orvo/dev_realm/dev_realm.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/test/fake_game.h"
#include "orvo/test/log_capture.h"
#include "orvo/test/temp_dir.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/window/test/view_helpers.h"

namespace orvo::window {
namespace {

namespace fs = std::filesystem;
using testing::describe;
using testing::shot;

constexpr int limit_ms = 60'000;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The trusted-device token the keyring holds for the account, as
// secret-tool (which knows nothing of QtKeychain) prints it.
std::string keyring_token(const std::string& account) {
  const std::string command = "secret-tool lookup server OrvoLauncher user " + account + " 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Watches the paints of the widget with this id: whether any paint found
// `holds` true (the notice painted with a line that answers within
// milliseconds, sooner than a poll between events would look), and whether
// any found it false (Home painted before it was whole).
class PaintWatch final : public QObject {
 public:
  PaintWatch(QString id, std::function<bool(QObject&)> holds) : id_(std::move(id)), holds_(std::move(holds)) {
    qApp->installEventFilter(this);
  }
  ~PaintWatch() override { qApp->removeEventFilter(this); }
  bool held() const { return held_; }
  bool failed() const { return failed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || watched->objectName() != id_) return false;
    (holds_(*watched) ? held_ : failed_) = true;
    return false;
  }

 private:
  QString id_;
  std::function<bool(QObject&)> holds_;
  bool held_ = false;
  bool failed_ = false;
};

// The notice shows this line.
PaintWatch notice_painted_with(QString line) {
  return PaintWatch(element_id::notice, [line = std::move(line)](QObject& notice) {
    for (const QLabel* label : notice.findChildren<QLabel*>()) {
      if (label->isVisible() && label->text() == line) return true;
    }
    return false;
  });
}

class WindowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dev_realm::Options options;
    options.data = dir.path() / "realm";
    auto started = dev_realm::DevRealm::start(options);
    ASSERT_TRUE(started) << started.error();
    realm = std::move(*started);
    // As the program starts: the variables read once, then unset so nothing
    // after this test sees them.
    ::setenv("ORVO_CONFIG", realm->realm_toml_path().c_str(), 1);
    ::setenv("ORVO_TRUST", realm->ca_pem_path().c_str(), 1);
    ::setenv("ORVO_RUNNER", "sh", 1);
    std::optional<config::ValidConfig> config = app::load_start_config();
    JobSetup jobs = app::start_job_setup();
    ::unsetenv("ORVO_CONFIG");
    ::unsetenv("ORVO_TRUST");
    ::unsetenv("ORVO_RUNNER");
    ASSERT_TRUE(config);
    ASSERT_TRUE(jobs.config_from_env);
    ASSERT_EQ(jobs.trust_pem, read_all(realm->ca_pem_path()));
    // Beside a launcher of the test's own, or a self-update would replace
    // the test binary.
    jobs.settings_folder = dir.path() / "bin";
    fs::create_directories(jobs.settings_folder);
    jobs.launcher_file = dir.path() / "bin" / "OrvoLauncher";
    // A home of the test's own: a typed "~" never reaches the real one.
    jobs.home_folder = home();
    window = app::open_window(std::move(config), std::nullopt, std::move(jobs));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->windowHandle()));
  }
  void TearDown() override {
    // A flow that failed while the game held must not wait out its minute.
    if (fs::exists(install() / "Binaries" / "fake-game-mode")) orvo::testing::release_fake_game(install());
    window.reset();
    testing::settle();
  }

  QWidget* shown(const QString& id) { return testing::find_visible(*window, id); }
  bool shows(std::string_view text) { return describe(*window).find(text) != std::string::npos; }
  void click(const QString& id) {
    QWidget* widget = shown(id);
    ASSERT_NE(widget, nullptr) << id.toStdString() << "\n" << describe(*window);
    testing::click(*widget);
  }
  QLineEdit* input(const QString& placeholder) { return testing::visible_input(*window, placeholder); }
  void type_into(const QString& placeholder, std::string_view text) {
    QLineEdit* edit = input(placeholder);
    ASSERT_NE(edit, nullptr) << placeholder.toStdString() << "\n" << describe(*window);
    testing::click(*edit);
    ASSERT_TRUE(edit->hasFocus());
    testing::type_keys(*window, text);
    ASSERT_EQ(edit->text().toStdString(), text);
  }
  void wait_until(std::string_view text) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(text); }, limit_ms)) << text << "\n" << describe(*window);
  }
  void wait_while(std::string_view text) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shows(text); }, limit_ms)) << text << "\n" << describe(*window);
  }
  QString go_label() {
    auto* go = qobject_cast<QPushButton*>(shown(element_id::go));
    return go == nullptr ? QString() : go->text();
  }
  void wait_for_go(const QString& label) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return go_label() == label; }, limit_ms)) << label.toStdString() << "\n"
                                                                                << describe(*window);
  }
  fs::path install() const { return dir.path() / "bin" / "Orvo"; }
  fs::path home() const { return dir.path() / "home"; }
  std::string saved_settings() const { return read_all(dir.path() / "bin" / "OrvoLauncher.json"); }
  std::vector<std::string> game_runs() const {
    return orvo::testing::report_values(orvo::testing::fake_game_report(install()), "session");
  }

  // Steps of the one flow, each ending where the next begins.
  void sign_up_with_a_second_factor();
  void install_check_and_repair();
  void play_then_get_kicked();
  void reset_the_password_and_sign_in_again(std::string& code);
  void sign_up_then_type_a_folder_and_close();

  orvo::testing::LogCapture log;  // made first: every event of the realm and the window
  orvo::testing::TempDir dir;
  std::unique_ptr<dev_realm::DevRealm> realm;
  std::unique_ptr<QWidget> window;
};

void WindowEndToEnd::sign_up_with_a_second_factor() {
  wait_until("Login");
  shot(*window, "e2e-01-start");
  click(element_id::to_sign_up);
  wait_until("CREATE YOUR ACCOUNT");
  type_into("Account name", "ada");
  type_into("name@example.com", "ada+2fa@example.invalid");
  type_into("Password", "correct horse");
  type_into("Password again", "correct horse");
  shot(*window, "e2e-02-sign-up");
  click(element_id::sign_up);
  wait_until("TWO-FACTOR SIGN-IN");
  type_into("123456", "123456");
  click(element_id::trust_device);
  wait_until("\u2713");
  // Every paint of Home's go button finds the whole Home around it: the
  // account, the Settings button and the realm column in its place.
  const PaintWatch whole(element_id::go, [this](QObject&) {
    auto* account = qobject_cast<QLabel*>(shown(element_id::header_account));
    QWidget* realms = shown(element_id::realm_column);
    return account && account->text() == "ada" && shown(element_id::settings) && realms && realms->width() == 300 &&
           realms->height() > 100;
  });
  click(element_id::send_code);
  wait_until("Install");
  wait_until("Orvo is not installed yet: 4.2 MB to download.");
  EXPECT_TRUE(shows("Patch 1")) << describe(*window);
  EXPECT_TRUE(shows("Patch 2")) << describe(*window);
  EXPECT_TRUE(whole.held());
  EXPECT_FALSE(whole.failed());
  shot(*window, "e2e-03-home");
}

void WindowEndToEnd::install_check_and_repair() {
  click(element_id::go);
  wait_until("Version 2: ready to play.");
  EXPECT_EQ(go_label(), "Play");
  shot(*window, "e2e-04-installed");
  click(element_id::check_updates);
  wait_until("Orvo is up to date: version 2.");
  click(element_id::settings);
  wait_until("Installed: version 2. The realm is at version 2.");
  shot(*window, "e2e-05-settings");
  // The repair ends as an install does.
  click(element_id::repair);
  wait_until("Version 2: ready to play.");
  EXPECT_TRUE(shown(element_id::repair)->isEnabled()) << describe(*window);
  click(element_id::home);
  wait_until("PATCH NOTES");
}

// The fake game in place of the realm's: one run that ends well, then one
// that a staff member ends; the notice follows the account's standing.
void WindowEndToEnd::play_then_get_kicked() {
  orvo::testing::write_fake_game(install());
  orvo::testing::set_fake_game_mode(install(), "hold");
  click(element_id::go);
  wait_for_go("Playing");
  shot(*window, "e2e-06-playing");
  orvo::testing::release_fake_game(install());
  wait_for_go("Play");
  wait_until("Ready to play.");
  shot(*window, "e2e-07-played");

  const auto report = orvo::testing::fake_game_report(install());
  ASSERT_EQ(game_runs().size(), 1u);
  EXPECT_EQ(game_runs()[0].size(), 64u) << game_runs()[0];
  EXPECT_EQ(orvo::testing::report_values(report, "password"), std::vector<std::string>{"unset"});
  EXPECT_EQ(orvo::testing::report_values(report, "code"), std::vector<std::string>{"unset"});
  const auto args = orvo::testing::report_values(report, "arg");
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args.front().find("?rsvname=ada?"), std::string::npos) << args.front();
  EXPECT_EQ(read_all(install() / "Binaries" / "trusted" / "trusted.crt"), read_all(realm->ca_pem_path()));

  orvo::testing::set_fake_game_mode(install(), "kick kick");
  const PaintWatch unsure = notice_painted_with("You may play again unless you were banned with it.");
  click(element_id::go);
  wait_until("SENT OUT OF THE GAME");
  wait_until("You may play again now.");
  EXPECT_TRUE(unsure.held()) << describe(*window);
  EXPECT_TRUE(shows("A staff member sent you out of the game.")) << describe(*window);
  EXPECT_FALSE(shows("You may play again unless")) << describe(*window);
  shot(*window, "e2e-08-kicked");

  // Under the notice "go" takes no click: no game, nothing busy.
  click(element_id::go);
  EXPECT_EQ(go_label(), "Play");
  EXPECT_FALSE(shows("The game is running.")) << describe(*window);
  click(element_id::notice_continue);
  wait_while("SENT OUT OF THE GAME");
  EXPECT_EQ(go_label(), "Play");
  shot(*window, "e2e-09-notice-dismissed");
  EXPECT_EQ(game_runs().size(), 2u);
}

// A password reset with the mailed code, then a sign-in with Enter: the
// trusted device asks for no code. `code` is the mailed one.
void WindowEndToEnd::reset_the_password_and_sign_in_again(std::string& code) {
  click(element_id::sign_out);
  wait_until("SIGN IN");
  click(element_id::to_reset);
  wait_until("RESET YOUR PASSWORD");
  type_into("name@example.com", "ada+2fa@example.invalid");
  click(element_id::send_code);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(element_id::set_password) != nullptr; }, limit_ms))
      << describe(*window);
  for (const auto& entry : fs::directory_iterator(realm->outbox_dir())) {
    if (!entry.path().filename().string().ends_with("-reset.txt")) continue;
    std::string mail = read_all(entry.path());
    code = mail.substr(mail.rfind(": ") + 2, 8);
  }
  ASSERT_EQ(code.size(), 8u);
  // Typed in lower case: the window sends it as typed and the realm takes
  // the mailed code in any letter case.
  std::string typed = code;
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  type_into("Code from the mail", typed);
  type_into("Password", "battery staple");
  type_into("Password again", "battery staple");
  shot(*window, "e2e-10-reset");
  click(element_id::set_password);
  wait_until("Password changed");
  if (shown(element_id::to_reset) == nullptr) click(element_id::reset_to_sign_in);
  wait_until("SIGN IN");
  if (input("Account name")->text().isEmpty()) type_into("Account name", "ada");
  type_into("Password", "battery staple");
  QTest::keyClick(window->windowHandle(), Qt::Key_Return);
  wait_until("PATCH NOTES");
  EXPECT_FALSE(shows("TWO-FACTOR SIGN-IN"));
  shot(*window, "e2e-11-signed-in-again");
}

// The title bar's close right after typing: no Enter, and no Blur (the
// close button takes no focus). The run loop is the program's own, so the
// window ends as the program's does.
void WindowEndToEnd::sign_up_then_type_a_folder_and_close() {
  ASSERT_NO_FATAL_FAILURE(wait_until("Login"));
  ASSERT_NO_FATAL_FAILURE(click(element_id::to_sign_up));
  ASSERT_NO_FATAL_FAILURE(wait_until("CREATE YOUR ACCOUNT"));
  ASSERT_NO_FATAL_FAILURE(type_into("Account name", "bea"));
  ASSERT_NO_FATAL_FAILURE(type_into("name@example.com", "bea@example.invalid"));
  ASSERT_NO_FATAL_FAILURE(type_into("Password", "correct horse"));
  ASSERT_NO_FATAL_FAILURE(type_into("Password again", "correct horse"));
  ASSERT_NO_FATAL_FAILURE(click(element_id::sign_up));
  ASSERT_NO_FATAL_FAILURE(wait_until("PATCH NOTES"));
  ASSERT_NO_FATAL_FAILURE(click(element_id::settings));
  ASSERT_NO_FATAL_FAILURE(wait_until("Orvo is installed in"));
  QLineEdit* field = input("Install location");
  ASSERT_NE(field, nullptr) << describe(*window);
  testing::click(*field);
  QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
  testing::type_keys(*window, "~/games");
  // As typed until it settles: the caret's text is never rewritten.
  ASSERT_EQ(field->text().toStdString(), "~/games");
  shot(*window, "e2e-12-folder-typed");
  click(element_id::close);
}

TEST_F(WindowEndToEnd, AFolderTypedAndThenClosedIsKeptAbsolute) {
  bool ran = false;
  QTimer::singleShot(0, window.get(), [this, &ran] {
    ran = true;
    sign_up_then_type_a_folder_and_close();
    // A step that failed left the window open: end the loop all the same.
    if (HasFailure()) QCoreApplication::quit();
  });
  EXPECT_EQ(QApplication::exec(), 0);
  ASSERT_TRUE(ran);
  const std::string folder = "\"folder\": \"" + launcher::path_text(home() / "games") + "\"";
  // The writer was flushed at the loop's end; a disk slower than that limit
  // gets the guard's.
  EXPECT_TRUE(QTest::qWaitFor([&] { return saved_settings().find(folder) != std::string::npos; }, limit_ms))
      << folder << "\n"
      << saved_settings();
}

TEST_F(WindowEndToEnd, SignsUpWithASecondFactorInstallsPlaysIsSentOutAndResetsThePassword) {
  ASSERT_NO_FATAL_FAILURE(sign_up_with_a_second_factor());
  ASSERT_NO_FATAL_FAILURE(install_check_and_repair());
  ASSERT_NO_FATAL_FAILURE(play_then_get_kicked());
  std::string code;
  ASSERT_NO_FATAL_FAILURE(reset_the_password_and_sign_in_again(code));

  const std::string settings = read_all(dir.path() / "bin" / "OrvoLauncher.json");
  EXPECT_NE(settings.find("ada"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("correct horse"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("battery staple"), std::string::npos) << settings;
  EXPECT_EQ(settings.find(code), std::string::npos) << settings;

  // No secret of the flow in any log line, of the window or the realm.
  const std::string device = keyring_token("ada");
  ASSERT_EQ(device.size(), 64u) << device;
  // Two runs, long after the click under the notice: it started none.
  const std::vector<std::string> sessions = game_runs();
  ASSERT_EQ(sessions.size(), 2u);
  std::vector<std::string> secrets{"correct horse", "battery staple", "123456", code, device};
  secrets.insert(secrets.end(), sessions.begin(), sessions.end());
  const auto events = log.events();
  EXPECT_FALSE(events.empty());
  for (const auto& event : events) {
    std::string line = event.target + " " + event.message;
    for (const auto& [name, value] : event.fields) line += " " + name + "=" + value;
    for (const auto& span : event.span_fields) {
      for (const auto& [name, value] : span) line += " " + name + "=" + value;
    }
    for (const std::string& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace orvo::window
