#pragma once
// The modal error box of the fatal path.

#include <cstdint>
#include <memory>
#include <string_view>

class QMessageBox;

namespace orvo::app {

// The box of make_error_box, after hiding every top-level window; returns
// when it is closed. On the main thread it runs there; from another thread it is posted to the
// main thread and waited for, unless it has not started within 10 s (the UI
// thread is wedged). With no QApplication yet, a temporary one is made, only
// when a display is set and the platform is not offscreen or minimal. No box
// on the offscreen or minimal platform: its loop would never end.
// The box uses the application only once its constructor has returned: Qt's
// own start-up failure calls the fatal path from inside the QApplication
// constructor, and a box on that half-made object (or a second application
// made beside it) crashes. While it is being made there is no box at all.
void show_error_box(std::string_view message);

// The box itself, not shown yet: critical icon, title "Orvo", OK, no parent,
// and `message` as plain text, its long runs broken (break_long_runs) to
// fit the box's width; its lines break at their spaces.
std::unique_ptr<QMessageBox> make_error_box(std::string_view message);

// Where the program's QApplication is; its maker tells before and after the
// constructor runs.
enum class ApplicationStage : std::uint8_t { None, Making, Made };
void set_application_stage(ApplicationStage stage);
ApplicationStage application_stage();

}  // namespace orvo::app
