#include "orvo/window/view/root_view.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "orvo/window/launcher.h"
#include "orvo/window/view/images.h"
#include "orvo/window/view/keychain_device_tokens.h"
#include "orvo/window/view/launcher_view.h"
#include "orvo/window/view/launcher_window.h"
#include "orvo/window/view/pages.h"
#include "qt_inputs.h"
#include "qt_ports.h"
#include "qt_services.h"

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
        fatal_(std::move(fatal)),
        jobs_(std::move(jobs)) {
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
  FatalHook fatal_;
  JobSetup jobs_;
  std::unique_ptr<Launcher> launcher;
};

}  // namespace

QWidget* make_root_view(QWidget& window, QApplication&, std::optional<config::ValidConfig> config,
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
  Ports ports{runtime->executor, runtime->poster, runtime->timers, runtime->clock, runtime->inputs, *view,
              runtime->services, runtime->tokens, runtime->fatal_};
  LauncherOptions options;
  options.jobs = runtime->jobs_;
  runtime->launcher = Launcher::create(ports, std::move(options), std::move(config), kick);
  runtime->launcher->render();
  return view;
}

}  // namespace orvo::window
