#include "error_box.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMetaObject>
#include <QWidget>

#include "fatal.h"
#include "orvo/app/fatal_record/fatal_text.h"

namespace orvo::app {
namespace {

constexpr auto start_limit = std::chrono::seconds(10);

// The widest run of the box's text without a space, in pixels. Given a
// word wider than the widest box it makes, Qt's box breaks the word
// anywhere, then sizes its label as if it had not and cuts the last lines
// off. Each run is broken to this width first, which fits in any box Qt
// makes on a screen 640 pixels wide or more.
constexpr int box_run_width = 400;

std::atomic<ApplicationStage> g_stage{ApplicationStage::None};

// Platforms where nobody can see a box and its loop would never end.
bool headless(std::string_view platform) {
  platform = platform.substr(0, platform.find(':'));
  return platform == "offscreen" || platform == "minimal";
}

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether a temporary QApplication could show the box: a display is named
// and the platform asked for is one a person sees.
bool someone_can_see() {
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return false;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform == nullptr || !headless(platform);
}

void run_box(std::string_view text) {
  for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
  make_error_box(text)->exec();
}

// The box on the main thread, waited for here.
void run_box_on_main_thread(std::string_view message) {
  struct Handshake {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool done = false;
  };
  auto handshake = std::make_shared<Handshake>();
  QMetaObject::invokeMethod(
      qApp,
      [handshake, text = std::string(message)] {
        {
          const std::lock_guard lock(handshake->mutex);
          handshake->started = true;
        }
        handshake->changed.notify_all();
        run_box(text);
        {
          const std::lock_guard lock(handshake->mutex);
          handshake->done = true;
        }
        handshake->changed.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(handshake->mutex);
  // A UI thread that does not take it up in time is wedged: no box.
  if (!handshake->changed.wait_for(lock, start_limit, [&] { return handshake->started; })) return;
  handshake->changed.wait(lock, [&] { return handshake->done; });
}

}  // namespace

void set_application_stage(ApplicationStage stage) { g_stage.store(stage); }

ApplicationStage application_stage() { return g_stage.load(); }

std::unique_ptr<QMessageBox> make_error_box(std::string_view message) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QStringLiteral("Orvo"), QString(), QMessageBox::Ok);
  box->setTextFormat(Qt::PlainText);
  box->ensurePolished();  // the font the label draws with
  const QFontMetrics metrics = box->fontMetrics();
  const std::string text = break_long_runs(message, [&metrics](std::string_view run) {
    return metrics.horizontalAdvance(QString::fromUtf8(run.data(), static_cast<qsizetype>(run.size()))) <=
           box_run_width;
  });
  box->setText(QString::fromStdString(text));
  return box;
}

void show_error_box(std::string_view message) {
  QCoreApplication* instance = QCoreApplication::instance();
  const ApplicationStage stage = g_stage.load();
  if (stage == ApplicationStage::Making) return;
  if (instance == nullptr) {
    if (!on_main_thread() || !someone_can_see()) return;
    // A platform that cannot start here is Qt's fatal message while the
    // application is made: the fatal path records that the window (the
    // box's) could not open and ends the process at once.
    int argc = 1;
    char name[] = "OrvoLauncher";
    char* argv[] = {name, nullptr};
    set_application_stage(ApplicationStage::Making);
    QApplication temporary(argc, argv);
    set_application_stage(ApplicationStage::Made);
    if (QGuiApplication::primaryScreen() == nullptr) return;
    run_box(message);
    return;
  }
  // A half-made application (the fatal path from inside its constructor)
  // has no platform to draw a box on.
  if (stage != ApplicationStage::Made || qobject_cast<QApplication*>(instance) == nullptr) return;
  if (QGuiApplication::platformName().isEmpty() || QGuiApplication::primaryScreen() == nullptr) return;
  if (headless(QGuiApplication::platformName().toStdString())) return;
  if (on_main_thread()) {
    run_box(message);
  } else {
    run_box_on_main_thread(message);
  }
}

}  // namespace orvo::app
