#pragma once
// The window's root view, made once by the window start-up after the theme
// and before the window shows.

#include <optional>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/kick.h"
#include "orvo/window/check.h"

class QApplication;
class QWidget;

namespace orvo::window {

// A child of `window` that fills it (objectName "launcher", the window's
// own dark background). The launcher's view builds on it.
QWidget* make_root_view(QWidget& window, QApplication& app,
                        std::optional<config::ValidConfig> config,
                        std::optional<launcher::KickReason> kick, JobSetup jobs);

}  // namespace orvo::window
