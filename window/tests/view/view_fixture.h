#pragma once
// A LauncherView over a Harness Launcher, with recording actions and a
// holder of plain inputs.

#include <QLineEdit>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "orvo/window/launcher.h"
#include "orvo/window/view/launcher_view.h"
#include "orvo/window/view/view_actions.h"
#include "orvo/window_testing/harness.h"
#include "start_up_stand_in.h"
#include "view_testing.h"

namespace orvo::window_testing {

class ViewTest : public ::testing::Test {
 protected:
  ViewTest();
  ~ViewTest() override;

  window::ViewActions actions();
  // The view, 1000 × 660, shown, with these factories.
  window::LauncherView& make_view(window::PageFactories factories = window::stand_in_factories());
  // Draws the Launcher's state and lets the events run.
  void draw();
  window::LauncherState& state() { return launcher->state(); }
  // A rows' realm, as the realm list gives it.
  static window::RealmRow row(std::int32_t id, std::string name, proto::ListingStatus status);

  Harness harness;
  window::Launcher* launcher = nullptr;
  window::EmbeddedImages images = window::load_images();
  std::vector<std::string> clicks;
  std::vector<bool> focus_calls;
  std::unique_ptr<QWidget> holder = std::make_unique<QWidget>();
  std::vector<QLineEdit*> inputs;
  std::unique_ptr<window::LauncherView> view;
};

}  // namespace orvo::window_testing

namespace orvo::window_testing {
// Among the visible widgets: ids unique (Qt's own "qt_" ones aside), every
// QLabel plain text, no tool tip set.
::testing::AssertionResult sound_widgets(QWidget* root);
// The visible widgets under root whose `part` is that, in child order.
std::vector<QWidget*> with_part(QWidget* root, const char* part);
// Colour a over b at alpha/255, each channel.
QColor blend(QColor a, QColor b, int alpha);
// Each channel within 2.
::testing::AssertionResult near(QColor actual, QColor expected);
}  // namespace orvo::window_testing
