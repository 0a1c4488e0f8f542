#pragma once
// The modal error box of the fatal path.

#include <string_view>

namespace orvo::app {

// A QMessageBox (critical icon, title "Orvo", the message as plain text, OK,
// no parent) after hiding every top-level window; returns when it is closed.
// On the main thread it runs there; from another thread it is posted to the
// main thread and waited for, unless it has not started within 10 s (the UI
// thread is wedged). With no QApplication yet, a temporary one is made, only
// when a display is set and the platform is not offscreen or minimal. No box
// on the offscreen or minimal platform: its loop would never end.
void show_error_box(std::string_view message);

}  // namespace orvo::app
