/*
 * Each ViewTest builds a launcher through the harness, resets both services to their start state,
 * and keeps ten hidden line edits under `holder` as inputs. `make_view` then builds a
 * `LauncherView` whose actions only record what they are asked to do, and `draw` paints the
 * launcher's current state into it. The free helpers after it inspect the visible widget tree:
 * repeated object names, rich-text labels and tool tips, widgets carrying a part name, and
 * decorative layers that sit on top at points of a grid. The last two compare colours with a
 * tolerance.
 */
#include "view_fixture.h"

namespace orvo::window::testing {

// The inputs are parented to `holder`, so they are deleted with it. They are hidden, and `gather`
// skips hidden widgets, so their names input-0 to input-9 never enter `sound_widgets`' duplicate
// count.
ViewTest::ViewTest() {
  launcher = &harness.create();
  harness.settle();
  // The state at start: both services still checking.
  state().login_status = {};
  state().realm_manager_status = {};
  for (int i = 0; i < 10; ++i) {
    auto* input = new QLineEdit(holder.get());
    input->setObjectName(QStringLiteral("input-%1").arg(i));
    input->hide();
    inputs.push_back(input);
  }
}

// The view is released first, while the harness and the holder it was built against still exist.
ViewTest::~ViewTest() {
  view.reset();
  settle();
}

// Each callback only appends to its list, so a test can assert what the view asked for and in what
// order.
window::ViewActions ViewTest::actions() {
  return {[this](std::string_view id) { clicks.emplace_back(id); },
          [this](bool backwards) { focus_calls.push_back(backwards); },
          [this](std::int32_t realm) { realm_clicks.push_back(realm); }};
}

// Any earlier view is replaced and destroyed here. The fixed 1000 by 660 size gives pixel and grid
// probes stable coordinates.
window::LauncherView& ViewTest::make_view(window::PageFactories factories) {
  view = std::make_unique<window::LauncherView>(images, actions(), std::move(factories), holder.get());
  view->resize(1000, 660);
  view->show();
  settle();
  return *view;
}

void ViewTest::draw() {
  view->draw(*launcher);
  settle();
}

// Only id, name and status are set; every other field of the row keeps its default.
window::RealmRow ViewTest::row(std::int32_t id, std::string name, proto::ListingStatus status) {
  window::RealmRow r;
  r.listing.id = id;
  r.listing.name = std::move(name);
  r.listing.status = status;
  return r;
}

}  // namespace orvo::window::testing

#include <QLabel>

#include <cmath>
#include <map>

#include "orvo/window/kit/parts.h"

namespace orvo::window::testing {

namespace {
// The recursion only enters visible children, so the whole subtree of a hidden widget is skipped.
// Object names starting with qt_ are left out of the count.
void gather(QWidget* widget, std::map<QString, int>& ids, std::vector<std::string>& faults) {
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || !w->isVisible()) continue;
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) ++ids[w->objectName()];
    if (auto* label = qobject_cast<QLabel*>(w); label && label->textFormat() != Qt::PlainText)
      faults.push_back("rich text: " + label->text().toStdString());
    if (!w->toolTip().isEmpty()) faults.push_back("tool tip: " + w->toolTip().toStdString());
    gather(w, ids, faults);
  }
}
}  // namespace

::testing::AssertionResult sound_widgets(QWidget* root) {
  // Label and tool-tip faults come first in tree order, then duplicate names in sorted name order,
  // each on its own line of the failure.
  std::map<QString, int> ids;
  std::vector<std::string> faults;
  gather(root, ids, faults);
  for (const auto& [id, count] : ids)
    if (count > 1) faults.push_back("id " + id.toStdString() + " " + std::to_string(count) + " times");
  if (faults.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  for (const auto& fault : faults) failure << fault << "\n";
  return failure;
}

std::vector<QWidget*> with_part(QWidget* root, const char* part) {
  std::vector<QWidget*> found;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (w->isVisible() && w->property(window::part_property).toString() == QLatin1String(part)) found.push_back(w);
  return found;
}

std::vector<std::string> layers_on_grid(QWidget* root, int step) {
  std::vector<std::string> hits;
  // Points are the centres of step-sized cells. For example, a step of 20 on a width of 1000
  // samples x = 10, 30, …, 990. `childAt` gives the topmost widget at each point, and a hit is
  // reported only when that widget is one of the listed layers.
  for (int x = step / 2; x < root->width(); x += step)
    for (int y = step / 2; y < root->height(); y += step) {
      QWidget* w = root->childAt(x, y);
      if (!w) continue;
      const QString part = w->property(window::part_property).toString();
      const QString shows = w->property("shows").toString();
      if (part == "outline" || part == "glow" || part == "fade" || shows.startsWith("backdrop") ||
          shows.startsWith("character"))
        hits.push_back(std::to_string(x) + "," + std::to_string(y) + " " + part.toStdString());
    }
  return hits;
}

QColor blend(QColor a, QColor b, int alpha) {
  // Gives a weight of alpha/255 to a, rounded. For example, a = 255, b = 0, alpha = 128 gives
  // (255·128)/255 = 128. The result is opaque.
  auto mix = [&](int x, int y) { return static_cast<int>(std::lround((x * alpha + y * (255 - alpha)) / 255.0)); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

::testing::AssertionResult near(QColor actual, QColor expected) {
  // Each channel may differ by up to 2 and alpha is ignored. For example, a red of 128 against 130
  // passes, but against 131 fails.
  if (std::abs(actual.red() - expected.red()) <= 2 && std::abs(actual.green() - expected.green()) <= 2 &&
      std::abs(actual.blue() - expected.blue()) <= 2)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

}  // namespace orvo::window::testing
