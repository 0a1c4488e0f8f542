#pragma once
// The window's root view, made once by the window start-up after the theme
// and before the window shows.

#include <optional>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/start/kick.h"
#include "orvo/window/core/check.h"
#include "orvo/window/core/ports.h"

class QWidget;

namespace orvo::window {

// A child of `window` that fills it: the launcher's view (objectName
// "launcher") over a Launcher made with the Qt ports, the credential store,
// the jobs' setup and the fatal path; its first check is queued and its
// first frame drawn before this returns. Everything lives as long as the
// window.
QWidget* make_root_view(QWidget& window, std::optional<config::ValidConfig> config,
                        std::optional<launcher::KickReason> kick, JobSetup jobs, FatalHook fatal);

}  // namespace orvo::window
