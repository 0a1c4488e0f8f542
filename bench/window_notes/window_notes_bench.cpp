// How long Home takes to show long patch notes and a long realm name,
// offscreen, with the program's pages: the first frame of Home after the
// sign-in, a return to Home from Settings, and a frame at rest (the state
// unchanged). A frame is draw(), the events it posts, then a synchronous
// repaint of the whole window. Prints the median and max of each in
// milliseconds; it never asserts.
//
//   orvo-bench-window-notes [ROUNDS [SHAPE...]]   (default 5, every shape)
//   SHAPE: line (one line of 2,000,000 characters), note (100,000 characters
//   of words on one line), lines (30,000 short lines), name (a realm name of
//   2,000,000 characters beside short notes)

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/window/core/launcher.h"
#include "orvo/window/frame/launcher_view.h"
#include "orvo/window/kit/images.h"
#include "orvo/window/kit/theme.h"
#include "orvo/window/pages/pages.h"
#include "orvo/window/test/harness.h"
#include "orvo/window/test/view_helpers.h"

namespace {

using namespace orvo;
using Clock = std::chrono::steady_clock;

struct Shape {
  const char* name;
  std::string notes;
  std::string realm_name;
};

std::string words(std::size_t length) {
  static constexpr std::string_view text = "the realm gates open at dawn and close at dusk ";
  std::string out;
  out.reserve(length);
  while (out.size() < length) out += text;
  out.resize(length);
  return out;
}

std::string short_lines(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "- Fixed issue " + std::to_string(i) + "\n";
  return out;
}

std::vector<Shape> shapes() {
  return {
      {"line", std::string(2'000'000, 'x'), "Realm"},
      {"note", words(100'000), "Realm"},
      {"lines", short_lines(30'000), "Realm"},
      {"name", "Fixes.\nMore fixes.", std::string(2'000'000, 'N')},
  };
}

struct Bench {
  Bench(window::Launcher& l, const window::EmbeddedImages& i) : launcher(l), images(i) {
    for (int n = 0; n < 10; ++n) {
      auto* input = new QLineEdit(&holder);
      input->hide();
      inputs.push_back(input);
    }
  }
  window::Launcher& launcher;
  const window::EmbeddedImages& images;
  QWidget holder;
  std::vector<QLineEdit*> inputs;
  std::unique_ptr<window::LauncherView> view;

  void make_view() {
    const window::ViewActions actions{[](std::string_view) {}, [](bool) {}, [](std::int32_t) {}};
    view = std::make_unique<window::LauncherView>(
        images, actions,
        window::launcher_pages(actions, [this](window::InputId id) { return inputs[static_cast<std::size_t>(id)]; }),
        &holder);
    view->resize(1000, 660);
    view->show();
    QApplication::processEvents();
  }
  void frame() {
    view->draw(launcher);
    window::testing::settle();
    view->repaint();
  }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3) +
         (static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
}

void report(const std::string& name, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%-32s median %10.1f  max %10.1f ms  (%zu rounds)\n", name.c_str(), times[times.size() / 2], times.back(),
              times.size());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_SCALE_FACTOR", "1", 1);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<std::string> wanted(argv + std::min(argc, 2), argv + argc);
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  window::apply_theme(app);
  const window::EmbeddedImages images = window::load_images();

  window::testing::Harness harness;
  window::Launcher& launcher = harness.create();
  harness.settle();
  window::LauncherState& state = harness.state();
  state.session = window::HeldSession{};
  state.installed_version = 3;

  Bench bench(launcher, images);
  for (Shape& shape : shapes()) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), shape.name) == wanted.end()) continue;
    state.versions = proto::Versions{3, {{1, 1'000, "First."}, {2, 1'000, shape.notes}, {3, 1'000, "Third."}}};
    state.realm_rows.assign(3, {});
    for (std::int32_t i = 0; i < 3; ++i) {
      proto::Listing& listing = state.realm_rows[static_cast<std::size_t>(i)].listing;
      listing.id = i + 1;
      listing.name = i == 1 ? shape.realm_name : "Realm";
    }
    state.settings.realm = 2;
    std::vector<double> first;
    std::vector<double> back;
    std::vector<double> rest;
    std::vector<double> idle_cpu;
    for (int round = 0; round < rounds; ++round) {
      // The sign-in page first, as a start after the sign-in draws it.
      state.page = window::LauncherPage::SignIn;
      bench.view.reset();
      QApplication::processEvents();
      bench.make_view();
      bench.frame();
      state.page = window::LauncherPage::Home;
      auto start = Clock::now();
      bench.frame();
      first.push_back(ms(Clock::now() - start));
      if (round == 0) window::testing::shot(*bench.view, std::string("window-notes-") + shape.name);

      state.page = window::LauncherPage::SettingsPage;
      bench.frame();
      state.page = window::LauncherPage::Home;
      start = Clock::now();
      bench.frame();
      back.push_back(ms(Clock::now() - start));

      start = Clock::now();
      bench.frame();
      rest.push_back(ms(Clock::now() - start));

      // The event loop left alone for 200 ms: the processor time it took.
      const double cpu_before = cpu_ms();
      QEventLoop idle;
      QTimer::singleShot(200, &idle, &QEventLoop::quit);
      idle.exec();
      idle_cpu.push_back(cpu_ms() - cpu_before);
    }
    report(std::string(shape.name) + ": Home shows", first);
    report(std::string(shape.name) + ": back from Settings", back);
    report(std::string(shape.name) + ": frame at rest", rest);
    report(std::string(shape.name) + ": CPU in 200 ms idle", idle_cpu);
  }
  bench.view.reset();
  QApplication::processEvents();
  return 0;
}
