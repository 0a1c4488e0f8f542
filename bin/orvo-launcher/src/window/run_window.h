#pragma once
// The window mode: start-up in order, the one window, its run loop.

#include <memory>
#include <optional>

#include "mode.h"
#include "orvo/config/valid_config.h"
#include "orvo/launcher/kick.h"

class QApplication;
class QWidget;

namespace orvo::app {

// Leftovers removed, the fault handler, the realm configuration, the
// QApplication (given argc 1, so kick words are never Qt options), the
// window; ends the process with status 0 when the run loop ends, without
// running destructors (a job may still hold the game), or through fatal.
[[noreturn]] void run_window_mode(int argc, char** argv, const WindowStart& start);

// ORVO_CONFIG set (empty counts): that file, or fatal with the read
// message. Unset: the saved realm configuration, or none.
std::optional<config::ValidConfig> load_start_config();

// Theme, window, run loop; gives the loop's status. The window stays open
// (owned by nobody: the process ends next).
int run_window(QApplication& app, std::optional<config::ValidConfig> config,
               std::optional<launcher::KickReason> kick);

// The one window: "Orvo", 1000 x 660, frameless, fixed, minimizable,
// centred on the primary screen's available area, its root view made, shown
// and active. A platform that makes no native window for it: fatal.
std::unique_ptr<QWidget> open_window(QApplication& app, std::optional<config::ValidConfig> config,
                                     std::optional<launcher::KickReason> kick);

}  // namespace orvo::app
