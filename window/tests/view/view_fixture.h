#pragma once
// A LauncherView over a Harness Launcher, with recording actions and a
// holder of plain inputs.

#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvo/window/core/launcher.h"
#include "orvo/window/frame/launcher_view.h"
#include "orvo/window/frame/view_actions.h"
#include "orvo/window/kit/images.h"
#include "orvo/window/test/harness.h"
#include "orvo/window/test/view_helpers.h"

namespace orvo::window::testing {

// The window tests' helpers, taking the pointers these tests hold.
using window::testing::settle;
inline std::string describe(QWidget* root) { return window::testing::describe(*root); }
inline QColor pixel(QWidget* widget, QPoint point) { return window::testing::pixel(*widget, point); }
inline void click_at(QWidget* widget, QPoint point) { window::testing::click_at(*widget, point); }
inline void hover(QWidget* widget, QPoint point) { window::testing::hover(*widget, point); }
inline void leave(QWidget* widget) { window::testing::leave(*widget); }
inline void shot(QWidget* root, std::string_view name) { window::testing::shot(*root, name); }
// How many visible widgets under root carry the id (no failure when not one).
inline int count_visible(QWidget* root, const QString& id) {
  return static_cast<int>(window::testing::visible_widgets(*root, id).size());
}
inline bool visible(QWidget* root, const QString& id) { return count_visible(root, id) == 1; }
// The one visible widget with the id, else nullptr.
inline QWidget* find_visible(QWidget* root, const QString& id) { return window::testing::find_visible(*root, id); }

class ViewTest : public ::testing::Test {
 protected:
  ViewTest();
  ~ViewTest() override;

  window::ViewActions actions();
  // The view, 1000 × 660, shown, with these factories.
  window::LauncherView& make_view(window::PageFactories factories = window::stand_in_factories());
  // Draws the Launcher's state and lets the events run.
  void draw();
  window::LauncherState& state() { return window::testing::LauncherAccess(*launcher).state(); }
  // A rows' realm, as the realm list gives it.
  static window::RealmRow row(std::int32_t id, std::string name, proto::ListingStatus status);

  Harness harness;
  window::Launcher* launcher = nullptr;
  window::EmbeddedImages images = window::load_images();
  std::vector<std::string> clicks;
  std::vector<std::int32_t> realm_clicks;
  std::vector<bool> focus_calls;
  std::unique_ptr<QWidget> holder = std::make_unique<QWidget>();
  std::vector<QLineEdit*> inputs;
  std::unique_ptr<window::LauncherView> view;
};

}  // namespace orvo::window::testing

namespace orvo::window::testing {
// Among the visible widgets: ids unique (Qt's own "qt_" ones aside), every
// QLabel plain text, no tool tip set.
::testing::AssertionResult sound_widgets(QWidget* root);
// The visible widgets under root whose `part` is that, in child order.
std::vector<QWidget*> with_part(QWidget* root, const char* part);
// The grid points (every `step` px) where childAt gives a layer that must
// let the pointer through: the outline, the glow, the fade, the backdrop or
// the character.
std::vector<std::string> layers_on_grid(QWidget* root, int step);
// Colour a over b at alpha/255, each channel.
QColor blend(QColor a, QColor b, int alpha);
// Each channel within 2.
::testing::AssertionResult near(QColor actual, QColor expected);
}  // namespace orvo::window::testing
