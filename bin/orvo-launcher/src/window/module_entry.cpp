/*
 * C-linkage entry of the window module; run_window_mode never returns.
 */
#include "orvo/app/mode/module_entry.h"

#include "orvo/app/window/run_window.h"

extern "C" void orvo_window_main(int argc, char** argv, const orvo::app::WindowStart* start) {
  orvo::app::run_window_mode(argc, argv, *start);
}
