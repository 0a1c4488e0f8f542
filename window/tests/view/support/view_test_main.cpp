// GoogleTest's main for the window tests: a real QApplication on Qt's
// offscreen platform (unless QT_QPA_PLATFORM says otherwise), themed as the
// program themes it. It returns normally, so LeakSanitizer checks the run.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>

#include "orvo/window/kit/images.h"
#include "orvo/window/kit/theme.h"

namespace {

// Qt wants a private runtime folder and warns without one.
std::filesystem::path make_runtime_dir() {
  if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set != nullptr && *set != '\0') return {};
  std::string pattern = (std::filesystem::temp_directory_path() / "orvo-qt-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};  // mode 0700
  ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::filesystem::path runtime_dir = make_runtime_dir();
  ::testing::InitGoogleTest(&argc, argv);
  int result = 0;
  {
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    QApplication::setCursorFlashTime(0);
    orvo::window::apply_theme(app);
    // Qt loads its image plugins when the first picture is decoded. Loaded
    // in the middle of a test, at a moment that depends on when the first
    // frame is painted, one of them left LeakSanitizer a thread-local block
    // it cannot read, and its check at the exit crashed; loaded here, before
    // any test, they are always loaded the same way.
    (void)orvo::window::load_images().backdrop->pixmap();
    result = RUN_ALL_TESTS();
  }
  if (!runtime_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtime_dir, ignored);
  }
  return result;
}
