// One window start, offscreen, timed in steps: the QApplication, apply_theme,
// the window up to its root view's first paint, load_images, the first
// decode of the seven images, then the CPU the process uses while the window
// sits idle. Prints one line of "name=value" pairs; run.sh repeats it.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSvgRenderer>
#include <QTimer>
#include <QWidget>

#include "orvo/window/view/images.h"
#include "orvo/window/view/theme.h"
#include "window/run_window.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Quits the loop at the watched widget's first paint.
class FirstPaint : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen) {
      seen = true;
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return QObject::eventFilter(watched, event);
  }
  bool seen = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int idle_ms = argc > 1 ? std::atoi(argv[1]) : 2000;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const auto start = Clock::now();
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  const double app_ms = ms_since(start);

  auto step = Clock::now();
  orvo::window::apply_theme(app);
  const double theme_ms = ms_since(step);

  step = Clock::now();
  FirstPaint first_paint;
  const std::unique_ptr<QWidget> window = orvo::app::open_window(app, std::nullopt, std::nullopt, orvo::app::start_job_setup());
  QWidget* root = window->findChild<QWidget*>(QStringLiteral("launcher"));
  root->installEventFilter(&first_paint);
  if (!first_paint.seen) QApplication::exec();
  const double paint_ms = ms_since(step);
  const double start_ms = ms_since(start);

  step = Clock::now();
  const orvo::window::EmbeddedImages images = orvo::window::load_images();
  const double load_ms = ms_since(step);

  step = Clock::now();
  for (const auto& raster : {images.backdrop, images.character, images.wordmark}) {
    (void)raster->pixmap();
  }
  for (const auto& emblem : {images.emblem_open, images.emblem_full, images.emblem_offline,
                             images.emblem_maintenance}) {
    (void)emblem->renderer();
  }
  const double decode_ms = ms_since(step);

  const double cpu_before = cpu_ms();
  QTimer::singleShot(idle_ms, qApp, &QCoreApplication::quit);
  QApplication::exec();
  const double idle_cpu = (cpu_ms() - cpu_before) / idle_ms * 100.0;

  std::printf("app=%.2f theme=%.2f window_to_paint=%.2f start_to_paint=%.2f load_images=%.3f "
              "decode=%.2f idle_cpu_percent=%.3f\n",
              app_ms, theme_ms, paint_ms, start_ms, load_ms, decode_ms, idle_cpu);
  return 0;
}
