// The window view tests' main: offscreen unless told otherwise, a private
// runtime folder, the QApplication with the theme, a normal return.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "start_up_stand_in.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    char folder[] = "/tmp/orvo-view-test-XXXXXX";
    if (mkdtemp(folder)) setenv("XDG_RUNTIME_DIR", folder, 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  QApplication::setCursorFlashTime(0);
  orvo::window::apply_theme(app);
  return RUN_ALL_TESTS();
}
