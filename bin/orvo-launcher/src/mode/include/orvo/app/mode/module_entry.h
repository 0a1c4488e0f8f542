#pragma once
// The window module's one entry: the program looks it up by name after
// loading the module (see window_module.h) and calls it in window mode.

#include "orvo/app/mode/mode.h"

namespace orvo::app {

using WindowEntry = void(int argc, char** argv, const WindowStart* start);
inline constexpr const char* window_entry_name = "orvo_window_main";

}  // namespace orvo::app

// run_window_mode(argc, argv, *start): never returns.
extern "C" [[noreturn]] void orvo_window_main(int argc, char** argv, const orvo::app::WindowStart* start);
