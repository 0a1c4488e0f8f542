// A test-only program: logging and the fault handler set up as the window
// mode does, a QApplication, then one fault (or message) named by the first
// argument: pool, jthread, ui, qfatal, qwarning, qdebug.
#include <stdexcept>
#include <string_view>
#include <thread>

#include <QApplication>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>

#include "error_box.h"
#include "orvo/app/logging/logging.h"
#include "panic_hook.h"

namespace {

Q_LOGGING_CATEGORY(probe_category, "qt.test")

[[noreturn]] void boom() { throw std::runtime_error("boom"); }

}  // namespace

int main(int argc, char** argv) {
  orvo::app::init_logging("info");
  orvo::app::install_panic_hook();
  int qt_argc = 1;
  orvo::app::set_application_stage(orvo::app::ApplicationStage::Making);
  QApplication app(qt_argc, argv);
  orvo::app::set_application_stage(orvo::app::ApplicationStage::Made);
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "pool") {
    auto* pool = new QThreadPool;  // never destroyed, as the window's own pool
    pool->start([] { boom(); });
  } else if (mode == "jthread") {
    std::jthread([] { boom(); }).detach();
  } else if (mode == "ui") {
    QTimer::singleShot(0, [] { boom(); });
  } else if (mode == "qfatal") {
    qFatal("boom");
  } else if (mode == "qwarning") {
    qCWarning(probe_category, "a warning of the probe");
    return 0;
  } else if (mode == "qdebug") {
    qDebug("a debug line of the probe");
    return 0;
  } else {
    return 2;
  }
  return QApplication::exec();
}
