#include "orvo/window/root/root_view.h"

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "orvo/window/core/launcher.h"
#include "orvo/window/frame/launcher_view.h"
#include "orvo/window/keychain/keychain_device_tokens.h"
#include "orvo/window/kit/images.h"
#include "orvo/window/pages/pages.h"
#include "orvo/window/qt/launcher_window.h"
#include "orvo/window/qt/qt_inputs.h"
#include "orvo/window/qt/qt_ports.h"
#include "orvo/window/qt/qt_services.h"

namespace orvo::window {

namespace {

// The process's one credential store, never deleted (its thread runs until
// the process ends).
std::shared_ptr<DeviceTokens> process_device_tokens() {
  static auto* const tokens = new KeychainDeviceTokens();
  return std::shared_ptr<DeviceTokens>(tokens, [](DeviceTokens*) {});
}

// Everything the window's Launcher reaches, owned by the root; the Launcher
// goes first.
class Runtime final : public QObject {
 public:
  Runtime(QWidget& window, QWidget* root, JobSetup jobs, FatalHook fatal)
      : QObject(root),
        executor(fatal),
        poster(std::make_shared<QtUiPoster>()),
        tokens(process_device_tokens()),
        services(window, jobs.settings_folder, tokens),
        fatal_hook(std::move(fatal)),
        job_setup(std::move(jobs)) {
    // Every way out of the window passes here: the process ends right after
    // the loop (no destructor runs), so the Launcher saves what the player
    // left typed, then the writer writes it, unless the disk keeps it
    // waiting too long.
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] {
        if (launcher) launcher->on_quit();
        services.flush_settings();
      });
    }
  }
  ~Runtime() override { launcher.reset(); }

  QtExecutor executor;
  std::shared_ptr<QtUiPoster> poster;
  QtTimers timers;
  SystemClock clock;
  std::shared_ptr<DeviceTokens> tokens;
  QtInputs inputs;
  QtServices services;
  EmbeddedImages images = load_images();
  FatalHook fatal_hook;
  JobSetup job_setup;
  std::unique_ptr<Launcher> launcher;
};

}  // namespace

QWidget* make_root_view(QWidget& window, std::optional<config::ValidConfig> config,
                        std::optional<launcher::KickReason> kick, JobSetup jobs, FatalHook fatal) {
  auto* runtime = new Runtime(window, &window, std::move(jobs), std::move(fatal));
  ViewActions actions{[runtime](std::string_view id) {
                        if (runtime->launcher) runtime->launcher->click(id);
                      },
                      [runtime](bool backwards) {
                        if (runtime->launcher) runtime->launcher->focus_next_input(backwards);
                      },
                      [runtime](std::int32_t realm) {
                        if (runtime->launcher) runtime->launcher->click_realm(realm);
                      }};
  auto* view = new LauncherView(
      runtime->images, actions,
      launcher_pages(actions, [runtime](InputId id) -> QLineEdit* { return &runtime->inputs.widget(id); }),
      &runtime->inputs.holder(), &window);
  // Tab never leaves the inputs: the top-level window hands it to the Launcher.
  if (auto* top = dynamic_cast<LauncherWindow*>(&window)) top->on_tab(actions.focus_next_input);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view);
  Ports ports{runtime->executor, runtime->poster, runtime->timers,    runtime->clock, runtime->inputs, *view,
              runtime->services, runtime->tokens, runtime->fatal_hook};
  LauncherOptions options;
  options.jobs = runtime->job_setup;
  runtime->launcher = Launcher::create(ports, std::move(options), std::move(config), kick);
  runtime->launcher->render();
  return view;
}

}  // namespace orvo::window
