// Frames of the retained view on Home, offscreen: a frame is draw(), the
// events it posts, then a synchronous repaint of the whole window. Prints
// the median, p95 and max of each case in milliseconds; it never asserts.
//
//   orvo-bench-window-draw [FRAMES [FIRST_FRAMES]]   (default 500 100)

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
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

std::vector<window::RealmRow> rows(std::size_t count, int salt) {
  static constexpr proto::ListingStatus statuses[] = {proto::ListingStatus::Online, proto::ListingStatus::Full,
                                                      proto::ListingStatus::Offline, proto::ListingStatus::Maintenance};
  std::vector<window::RealmRow> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i].listing.id = static_cast<std::int32_t>(i) + salt;
    // 8 to 40 characters.
    std::string name = "Realm " + std::to_string(i + static_cast<std::size_t>(salt)) + " ";
    name.resize(8 + (i * 7 + static_cast<std::size_t>(salt)) % 33, static_cast<char>('a' + i % 26));
    out[i].listing.name = name;
    out[i].listing.status = statuses[i % 4];
  }
  return out;
}

proto::Versions patches() {
  proto::Versions versions{20, {}};
  for (std::uint32_t v = 1; v <= 20; ++v)
    versions.patches.push_back({v, 1'000'000,
                                "Line one of the notes\nLine two, a little longer than the first\n\n"
                                "  indented four\nFive: fixes\nSix: the end"});
  return versions;
}

// The program's pages: the real Home body and footer, and the form panels
// the baseline case draws in between. The ten inputs are plain line edits
// in the holder, as the window's own are until a page takes them.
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
  // Two passes of events: new cards show through a queued call, and their
  // layout request is posted from there.
  void frame() {
    view->draw(launcher);
    window::testing::settle();
    view->repaint();
  }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* name, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const auto at = [&](double q) {
    return times[std::min(times.size() - 1, static_cast<std::size_t>(q * static_cast<double>(times.size())))];
  };
  std::printf("%-34s median %8.3f  p95 %8.3f  max %8.3f ms  (%zu frames)\n", name, at(0.5), at(0.95), times.back(),
              times.size());
}

// Times `step` n times; `before` runs untimed ahead of each.
std::vector<double> time_frames(int n, const std::function<void()>& before, const std::function<void()>& step) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (before) before();
    const auto start = Clock::now();
    step();
    times.push_back(ms(Clock::now() - start));
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_SCALE_FACTOR", "1", 1);
  const int frames = argc > 1 ? std::atoi(argv[1]) : 500;
  const int first_frames = argc > 2 ? std::atoi(argv[2]) : 100;
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  window::apply_theme(app);
  const window::EmbeddedImages images = window::load_images();

  window::testing::Harness harness;
  window::Launcher& launcher = harness.create();
  harness.settle();
  window::LauncherState& state = harness.state();
  state.page = window::LauncherPage::Home;
  state.session = window::HeldSession{};
  state.busy = window::BusyState::Installing;
  state.versions = patches();
  state.realm_rows = rows(100, 0);
  state.settings.realm = 4;
  // An update from 0 to 20 under way: the footer shows a patch, a share and
  // a rate, and its bar.
  state.progress->total = 20'000'000;
  state.progress->done = 5'000'000;
  state.progress->current = 6;
  state.progress->latest = 20;
  state.speed.rate = 1.3e6;
  const auto other_rows = rows(100, 1000);

  Bench bench(launcher, images);
  bench.make_view();
  bench.frame();
  window::testing::shot(*bench.view, "window-draw-home");  // with ORVO_SHOTS=DIR

  // A first frame: the view made anew after the old one and its events are gone.
  const auto drop_view = [&] {
    bench.view.reset();
    QApplication::processEvents();
  };
  const auto make_and_draw = [&] {
    bench.make_view();
    bench.frame();
  };
  const auto draw = [&] { bench.frame(); };
  report("first frame", time_frames(first_frames, drop_view, make_and_draw));
  report("ticker frame (unchanged)", time_frames(frames, {}, draw));
  // What a ticker frame of a running update draws: the bytes move on, now
  // and then the patch, the rate each frame.
  std::uint64_t moved = 0;
  const auto move_progress = [&] {
    moved = (moved + 37'000) % 15'000'000;
    state.progress->done = 5'000'000 + moved;
    state.progress->current = 6 + static_cast<std::uint32_t>(moved / 1'000'000);
    state.speed.rate = 1.0e6 + static_cast<double>(moved % 700'000);
  };
  report("ticker frame, the progress moving", time_frames(frames, move_progress, draw));
  int flip = 0;
  const auto flip_status = [&] {
    flip ^= 1;
    state.realm_rows[3].listing.status = flip ? proto::ListingStatus::Offline : proto::ListingStatus::Online;
    state.settings.realm = flip ? 5 : 4;
  };
  report("one status and the selection", time_frames(frames, flip_status, draw));
  const auto first_rows = rows(100, 0);
  const auto swap_rows = [&] {
    flip ^= 1;
    state.realm_rows = flip ? other_rows : first_rows;
  };
  report("100 other rows", time_frames(frames, swap_rows, draw));
  const auto remake_shell = [&] {
    state.page = window::LauncherPage::SignIn;
    bench.view->draw(launcher);
    state.page = window::LauncherPage::Home;
  };
  report("baseline: shell made anew", time_frames(frames, remake_shell, draw));
  report("floor: the repaint alone", time_frames(frames, {}, [&] { bench.view->repaint(); }));
  state.realm_rows = rows(1000, 0);
  report("first frame, 1000 rows", time_frames(std::max(1, first_frames / 5), drop_view, make_and_draw));
  bench.view.reset();
  QApplication::processEvents();
  return 0;
}
