// The window's start, made as the program makes it: the realm configuration
// of ORVO_CONFIG and the job setup of ORVO_TRUST (run.sh points both at the
// development realm it started), with a settings folder and a launcher file
// in a fresh temporary folder, so a run never reads an earlier run's files
// and a self-update never replaces this program. It measures and prints;
// it never asserts.
//
//   orvo-bench-window-start first-frame    exits at the root view's first
//                                          paint (hyperfine times the process)
//   orvo-bench-window-start idle SECONDS   after the first check, the CPU the
//                                          process uses in three idle states
//   orvo-bench-window-start steps [IDLE_MS]
//                                          the start in timed steps, then the
//                                          CPU while idle, as one line of
//                                          "name=value" pairs
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QSvgRenderer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "orvo/app/window/run_window.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/window/kit/images.h"
#include "orvo/window/kit/theme.h"
#include "orvo/window/test/view_helpers.h"

namespace {

namespace element_id = orvo::window::element_id;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orvo::window::testing::describe;

constexpr int limit_ms = 60'000;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// User and system time of every thread of the process: the window's, the
// jobs', the credential store's.
double cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

[[noreturn]] void give_up(std::string_view why, QWidget* window) {
  std::fprintf(stderr, "orvo-bench-window-start: %.*s\n%s", static_cast<int>(why.size()), why.data(),
               window != nullptr ? describe(*window).c_str() : "");
  std::fflush(nullptr);
  std::_Exit(1);
}

// A fresh folder for the settings, the install and the launcher file.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "orvo-bench-window-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) give_up("cannot make a temporary folder", nullptr);
    path_ = pattern;
  }
  ~Scratch() { remove(); }
  void remove() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
    path_.clear();
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// What the program reads before its QApplication, with the settings folder
// and the launcher file in `scratch`.
struct StartInput {
  std::optional<orvo::config::ValidConfig> config;
  orvo::window::JobSetup jobs;
};

StartInput read_start(const Scratch& scratch) {
  StartInput input{orvo::app::load_start_config(), orvo::app::start_job_setup()};
  input.jobs.settings_folder = scratch.path() / "bin";
  fs::create_directories(input.jobs.settings_folder);
  input.jobs.launcher_file = scratch.path() / "bin" / "OrvoLauncher";
  return input;
}

std::unique_ptr<QWidget> open(StartInput input) {
  return orvo::app::open_window(std::move(input.config), std::nullopt, std::move(input.jobs));
}

// Quits the loop at the watched widget's first paint: a call queued there
// runs after all its children painted.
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

void run_to_first_paint(QWidget& window) {
  FirstPaint first_paint;
  QWidget* root = window.findChild<QWidget*>(element_id::launcher);
  if (root == nullptr) give_up("no root view", &window);
  root->installEventFilter(&first_paint);
  if (!first_paint.seen) QApplication::exec();
  root->removeEventFilter(&first_paint);
}

// Ends the process as the program does, without destructors: a job may
// still run (the first check).
[[noreturn]] void end(Scratch& scratch) {
  scratch.remove();
  std::fflush(nullptr);
  std::_Exit(0);
}

int first_frame(QApplication& app) {
  Scratch scratch;
  StartInput input = read_start(scratch);
  orvo::window::apply_theme(app);
  const std::unique_ptr<QWidget> window = open(std::move(input));
  run_to_first_paint(*window);
  end(scratch);
}

// --- idle ------------------------------------------------------------------

class IdleBench {
 public:
  IdleBench(QApplication& app, double seconds) : seconds_(seconds) {
    StartInput input = read_start(scratch_);
    orvo::window::apply_theme(app);
    window_ = open(std::move(input));
    if (!QTest::qWaitForWindowActive(window_->windowHandle())) give_up("the window never became active", nullptr);
  }

  [[noreturn]] void run() {
    // The service dots leave their grey once the first check's result is
    // drawn, whatever it found.
    wait_for("the first check's end", [&] {
      const std::string shown = describe(*window_);
      return shown.find("[dot ") != std::string::npos && shown.find("[dot #534a38]") == std::string::npos;
    });
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    measure("SignIn, nothing focused");

    QLineEdit* account = input("Account name");
    orvo::window::testing::click(*account);
    if (!account->hasFocus()) give_up("the account name took no focus", window_.get());
    measure("SignIn, the caret in an input");

    sign_up();
    measure("Home, signed in");
    end(scratch_);
  }

 private:
  // A plain email: no second factor on the development realm. The name is
  // new on each run, so a realm kept between runs takes it too.
  void sign_up() {
    const std::string name = "bench" + std::to_string(::getpid());
    click(element_id::to_sign_up);
    wait_until("CREATE YOUR ACCOUNT");
    type_into("Account name", name);
    type_into("name@example.com", name + "@example.invalid");
    type_into("Password", "correct horse");
    type_into("Password again", "correct horse");
    click(element_id::sign_up);
    wait_until("PATCH NOTES");
    wait_until("Orvo is not installed yet");
  }

  // The loop waits in the event dispatcher: QTest::qWait wakes every 10 ms
  // and would be measured with the window.
  static void run_loop_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }

  void measure(const char* name) {
    run_loop_for(500);  // what the last step queued runs first
    const QString focused = QApplication::focusWidget() != nullptr
                                ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className())
                                : QStringLiteral("nothing");
    const auto wall = Clock::now();
    const double before = cpu_ms();
    run_loop_for(static_cast<int>(seconds_ * 1000.0));
    const double used = cpu_ms() - before;
    const double elapsed_s = ms_since(wall) / 1000.0;
    std::printf("%-30s %7.3f CPU ms per second  (%.1f ms over %.1f s; focus: %s)\n", name, used / elapsed_s, used,
                elapsed_s, focused.toStdString().c_str());
    std::fflush(stdout);
  }

  void click(const char* id) {
    QWidget* widget = orvo::window::testing::find_visible(*window_, QString::fromLatin1(id));
    if (widget == nullptr) give_up(std::string("no visible ") + id, window_.get());
    orvo::window::testing::click(*widget);
  }
  QLineEdit* input(const char* placeholder) {
    QLineEdit* edit = orvo::window::testing::visible_input(*window_, QString::fromLatin1(placeholder));
    if (edit == nullptr) give_up(std::string("no visible input ") + placeholder, window_.get());
    return edit;
  }
  void type_into(const char* placeholder, std::string_view text) {
    QLineEdit* edit = input(placeholder);
    orvo::window::testing::click(*edit);
    orvo::window::testing::type_keys(*window_, text);
    if (edit->text().toStdString() != text) give_up(std::string("typing into ") + placeholder, window_.get());
  }
  void wait_until(std::string_view text) {
    wait_for(text, [&] { return describe(*window_).find(text) != std::string::npos; });
  }
  void wait_for(std::string_view what, const std::function<bool()>& done) {
    if (!QTest::qWaitFor(done, limit_ms))
      give_up(std::string("waited in vain for ") + std::string(what), window_.get());
  }

  double seconds_;
  Scratch scratch_;
  std::unique_ptr<QWidget> window_;
};

// --- steps ------------------------------------------------------------------

// The QApplication, apply_theme, the window up to its root view's first
// paint, load_images, the first decode of the seven images, then the CPU
// while the open window sits idle (right after the paint: the first check
// runs in it).
int steps(int argc, char** argv, int idle_ms) {
  Scratch scratch;
  StartInput input = read_start(scratch);
  const auto start = Clock::now();
  QApplication app(argc, argv);
  const double app_ms = ms_since(start);

  auto step = Clock::now();
  orvo::window::apply_theme(app);
  const double theme_ms = ms_since(step);

  step = Clock::now();
  const std::unique_ptr<QWidget> window = open(std::move(input));
  run_to_first_paint(*window);
  const double paint_ms = ms_since(step);
  const double start_ms = ms_since(start);

  step = Clock::now();
  const orvo::window::EmbeddedImages images = orvo::window::load_images();
  const double load_ms = ms_since(step);

  step = Clock::now();
  for (const auto& raster : {images.backdrop, images.character, images.wordmark}) {
    (void)raster->pixmap();
  }
  for (const auto& emblem :
       {images.emblem_open, images.emblem_full, images.emblem_offline, images.emblem_maintenance}) {
    (void)emblem->renderer();
  }
  const double decode_ms = ms_since(step);

  const double cpu_before = cpu_ms();
  QTimer::singleShot(idle_ms, qApp, &QCoreApplication::quit);
  QApplication::exec();
  const double idle_cpu = (cpu_ms() - cpu_before) / idle_ms * 100.0;

  std::printf(
      "app=%.2f theme=%.2f window_to_paint=%.2f start_to_paint=%.2f load_images=%.3f "
      "decode=%.2f idle_cpu_percent=%.3f\n",
      app_ms, theme_ms, paint_ms, start_ms, load_ms, decode_ms, idle_cpu);
  end(scratch);
}

int usage() {
  std::fprintf(stderr, "usage: orvo-bench-window-start first-frame | idle SECONDS | steps [IDLE_MS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string_view mode = argc > 1 ? argv[1] : "";
  int qt_argc = 1;  // the mode's words are never Qt options
  if (mode == "steps") return steps(qt_argc, argv, argc > 2 ? std::atoi(argv[2]) : 2000);
  if (mode != "first-frame" && !(mode == "idle" && argc > 2)) return usage();
  QApplication app(qt_argc, argv);
  if (mode == "first-frame") return first_frame(app);
  const double seconds = std::atof(argv[2]);
  if (!(seconds > 0)) return usage();
  IdleBench bench(app, seconds);
  bench.run();
}
