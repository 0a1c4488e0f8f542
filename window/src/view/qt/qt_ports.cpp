#include "orvo/window/qt/qt_ports.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>

#include <fmt/format.h>

namespace orvo::window {
namespace {

std::string thrown_text(std::string_view what) {
  return fmt::format("OrvoLauncher stopped: a background task threw: {}", what);
}

// Made on the first call, which the constructor of QtUiPoster makes on the
// UI thread; moved there all the same, as an object belongs to the thread
// that made it.
QObject& ui_context() {
  static QObject* const context = [] {
    auto* made = new QObject;
    if (auto* app = QCoreApplication::instance()) made->moveToThread(app->thread());
    return made;
  }();
  return *context;
}

int clamp_ms(std::chrono::milliseconds delay) {
  return static_cast<int>(
      std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, std::numeric_limits<int>::max()));
}

class QtTimerHandle final : public TaskHandle {
 public:
  explicit QtTimerHandle(QTimer* timer) : timer_(timer) {}
  ~QtTimerHandle() override {
    timer_->stop();
    timer_->deleteLater();
  }

 private:
  QTimer* timer_;
};

QTimer* coarse_timer(std::chrono::milliseconds interval, bool single_shot) {
  auto* timer = new QTimer;
  timer->setTimerType(Qt::CoarseTimer);
  timer->setSingleShot(single_shot);
  timer->setInterval(clamp_ms(interval));
  return timer;
}

}  // namespace

QtExecutor::QtExecutor(FatalHook fatal) : fatal_(std::move(fatal)) { pool(); }

QThreadPool& QtExecutor::pool() {
  static QThreadPool* const made = [] {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(std::max(8, QThread::idealThreadCount()));
    return pool;
  }();
  return *made;
}

void QtExecutor::submit(Work work) {
  // The pool takes only copyable callables.
  auto held = std::make_shared<Work>(std::move(work));
  pool().start([held, fatal = fatal_] {
    // An exception out of a pool task would abort the process without a word.
    try {
      (*held)();
    } catch (const std::exception& e) {
      fatal(thrown_text(e.what()));
    } catch (...) {
      fatal(thrown_text("an unknown exception"));
    }
    // The work's captures go here, on the worker, as soon as it is done.
    *held = nullptr;
  });
}

QtUiPoster::QtUiPoster() { ui_context(); }

void QtUiPoster::post(Work work) {
  QMetaObject::invokeMethod(
      &ui_context(), [work = std::move(work)]() mutable { work(); }, Qt::QueuedConnection);
}

TaskSlot QtTimers::once(std::chrono::milliseconds delay, Work work) {
  QTimer* timer = coarse_timer(delay, true);
  QObject::connect(timer, &QTimer::timeout, timer, [work = std::move(work)]() mutable { work(); });
  timer->start();
  return std::make_unique<QtTimerHandle>(timer);
}

TaskSlot QtTimers::every(std::chrono::milliseconds period, std::move_only_function<bool()> tick) {
  QTimer* timer = coarse_timer(period, false);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tick = std::move(tick)]() mutable {
    if (!tick()) timer->stop();
  });
  timer->start();
  return std::make_unique<QtTimerHandle>(timer);
}

}  // namespace orvo::window
