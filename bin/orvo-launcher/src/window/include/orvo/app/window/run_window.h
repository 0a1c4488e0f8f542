#pragma once
// The window mode: start-up in order, the one window, its run loop.

#include <memory>
#include <optional>
#include <string>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/start/kick.h"
#include "orvo/window/core/check.h"

class QApplication;
class QWidget;

namespace orvo::app {

// The window mode's start (mode.h, the program's mode choice).
struct WindowStart;

// Leftovers removed, the fault handler, the realm configuration, the
// QApplication (given argc 1, so kick words are never Qt options), the
// window; ends the process with status 0 when the run loop ends, without
// running destructors (a job may still hold the game), or through fatal.
[[noreturn]] void run_window_mode(int argc, char** argv, const WindowStart& start);

// ORVO_CONFIG set: that file, or fatal with the read message; set but
// empty: fatal saying so. Unset: the saved realm configuration, or none.
std::optional<config::ValidConfig> load_start_config();

// ORVO_TRUST set: the file's bytes, which must hold a certificate (the
// only ones the window's requests then trust), or fatal with the read
// message; set but empty: fatal saying so. Unset: none, the system's trust
// store.
std::optional<std::string> load_start_trust();

// The program's job setup with the trust of load_start_trust; read once.
window::JobSetup start_job_setup();

// Theme, window, run loop; gives the loop's status. The window stays open
// (owned by nobody: the process ends next).
int run_window(QApplication& app, std::optional<config::ValidConfig> config, std::optional<launcher::KickReason> kick,
               window::JobSetup jobs);

// The one window: "Orvo", 1000 x 660 (or the primary screen's available
// area where that is smaller, place_in), frameless, fixed, minimizable,
// centred on that area, its root view made, shown
// and active. A platform without a screen, or that makes no native window
// for it: fatal.
std::unique_ptr<QWidget> open_window(std::optional<config::ValidConfig> config,
                                     std::optional<launcher::KickReason> kick, window::JobSetup jobs);

}  // namespace orvo::app
