#pragma once
// The window mode's way in. The window (its start-up, the window libraries
// and Qt) is a module whose bytes this program carries: the command line
// never loads Qt and what it pulls in.

#include "orvo/app/mode/mode.h"

namespace orvo::app {

// Writes the module into an anonymous in-memory file, lets the program's own
// copy leave memory, loads the module from that file (all its symbols bound
// now; the layers below the window come from this program) and runs the
// window mode through its entry. A module that cannot
// be written, loaded or entered is the window's fatal end without the box
// (there is no Qt to show one): an ERROR event, the line in OrvoLauncher.log,
// status 1.
[[noreturn]] void run_window_module(int argc, char** argv, const WindowStart& start);

}  // namespace orvo::app
