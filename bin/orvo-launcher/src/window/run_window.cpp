#include "orvo/app/window/run_window.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "error_box.h"
#include "fatal.h"
#include "orvo/app/mode/mode.h"
#include "orvo/app/mode/start_variable.h"
#include "orvo/base/read_file.h"
#include "orvo/base/utf8.h"
#include "orvo/config/config_error.h"
#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/http/agent.h"
#include "orvo/launcher/self_update/self_update.h"
#include "orvo/window/kit/theme.h"
#include "orvo/window/qt/launcher_window.h"
#include "orvo/window/root/root_view.h"
#include "orvo/window/settings/settings.h"
#include "panic_hook.h"
#include "quit_signals.h"
#include "window_failure.h"

namespace orvo::app {
namespace {

constexpr QSize window_size(1000, 660);

}  // namespace

std::optional<config::ValidConfig> load_start_config() {
  const char* path = std::getenv("ORVO_CONFIG");
  if (path == nullptr) return window::load_realm_config();
  if (*path == '\0') {
    fatal(fmt::format("OrvoLauncher could not read its realm configuration:\n\n{}", set_but_empty("ORVO_CONFIG")));
  }
  auto loaded = config::load_config_file(path);
  if (!loaded) {
    fatal(fmt::format("OrvoLauncher could not read {}:\n\n{}", base::repair_utf8(path),
                      config::describe_config_error(loaded.error())));
  }
  return std::move(*loaded);
}

std::optional<std::string> load_start_trust() {
  const char* path = std::getenv("ORVO_TRUST");
  if (path == nullptr) return std::nullopt;
  if (*path == '\0') {
    fatal(fmt::format("OrvoLauncher could not read its trusted certificates:\n\n{}", set_but_empty("ORVO_TRUST")));
  }
  auto bytes = base::read_file(path);
  if (!bytes) {
    fatal(fmt::format("OrvoLauncher could not read {}:\n\n{}", base::repair_utf8(path), bytes.error().message()));
  }
  // Checked now, so a file without a certificate stops the start instead of
  // failing every request later.
  if (auto store = launcher::realm_root_store(*bytes); !store) {
    fatal(fmt::format("OrvoLauncher could not read {}:\n\n{}", base::repair_utf8(path),
                      launcher::describe_launcher_error(store.error())));
  }
  return std::move(*bytes);
}

window::JobSetup start_job_setup() {
  window::JobSetup setup = window::program_job_setup();
  setup.trust_pem = load_start_trust();
  return setup;
}

std::unique_ptr<QWidget> open_window(std::optional<config::ValidConfig> config,
                                     std::optional<launcher::KickReason> kick, window::JobSetup jobs) {
  // A platform may start before it has a screen (a Wayland compositor
  // without an output): there is nothing to centre the window on, or show it.
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    fatal(window_failure(no_screen(QGuiApplication::platformName().toStdString(), session_variables())));
  }
  QGuiApplication::setDesktopFileName(QStringLiteral("orvo-launcher"));
  auto window = std::make_unique<window::LauncherWindow>(
      nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
  window->setWindowTitle(QStringLiteral("Orvo"));
  // On a screen smaller than the window, the window takes the screen's free
  // area: its middle scrolls.
  const QRect placed = window::place_in(window_size, screen->availableGeometry());
  window->setFixedSize(placed.size());
  window->setGeometry(placed);
  window::make_root_view(*window, std::move(config), kick, std::move(jobs),
                         [](std::string_view message) { fatal(message); });
  window->show();
  window->raise();
  window->activateWindow();
  // Qt reports no error object here: a window without a native one is all.
  if (window->windowHandle() == nullptr || window->windowHandle()->handle() == nullptr) {
    fatal(window_failure(
        fmt::format("the {} platform made no native window", QGuiApplication::platformName().toStdString())));
  }
  return window;
}

int run_window(QApplication& app, std::optional<config::ValidConfig> config, std::optional<launcher::KickReason> kick,
               window::JobSetup jobs) {
  window::apply_theme(app);
  // Deliberately never destroyed: the process ends when the loop does.
  QWidget* window = open_window(std::move(config), kick, std::move(jobs)).release();
  (void)window;
  // Only now: a signal before the window holds anything typed ends the
  // process as it always would.
  quit_on_signals(app);
  return QApplication::exec();
}

void run_window_mode(int /*argc*/, char** argv, const WindowStart& start) {
  launcher::remove_leftovers();
  install_panic_hook();
  std::optional<config::ValidConfig> config = load_start_config();
  window::JobSetup jobs = start_job_setup();
  int qt_argc = 1;  // lives as long as the application: this call never returns
  set_application_stage(ApplicationStage::Making);
  QApplication app(qt_argc, argv);
  set_application_stage(ApplicationStage::Made);
  run_window(app, std::move(config), start.kick, std::move(jobs));
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace orvo::app
