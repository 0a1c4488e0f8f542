/*
 * Builds the window's root view and the Qt objects its Launcher works through. A Runtime QObject,
 * parented to the window, owns the executor, poster, timers, clock, the ten text inputs with their
 * hidden holder, the desktop services, the credential store and the images. make_root_view then
 * lays a LauncherView into the window, routes the view's click and focus actions to the Launcher,
 * creates the Launcher over those ports and draws the first frame. The action lambdas exist before
 * the Launcher does, so each one checks that it is set. QtInputs reports Enter, text changes and
 * focus changes to the single listener the Launcher sets through listen.
 */
#include "orvo/window/view/root_view.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <memory>

#include "orvo/launcher/kick.h"
#include "orvo/launcher/self_update.h"
#include "orvo/launcher/version_file.h"
#include "orvo/window/launcher.h"
#include "orvo/window/view/images.h"
#include "orvo/window/view/keychain_device_tokens.h"
#include "orvo/window/view/launcher_view.h"
#include "orvo/window/view/pages.h"
#include "orvo/window/view/text_input.h"
#include "qt_ports.h"

namespace orvo::window {

namespace {

// The ten text inputs, made once from input_specs; a hidden holder keeps
// those no page shows.
class QtInputs final : public Inputs, public QObject {
 public:
  // Each spec makes one hidden TextInput under the holder. The spec's id, used as a number, is its
  // slot in widgets_, so ids must be distinct and below ten; a repeated id overwrites the earlier
  // pointer.
  explicit QtInputs(QWidget* holder) {
    for (const InputSpec& spec : input_specs) {
      // The size is passed explicitly because a string_view need not end in a null byte.
      auto* input = new TextInput(QString::fromUtf8(spec.placeholder.data(), static_cast<qsizetype>(spec.placeholder.size())),
                                  spec.masked, holder);
      input->hide();
      input->installEventFilter(this);
      const InputId id = spec.id;
      // The lambdas capture the id by value, so each signal reports its own input; tell drops
      // events until listen has set a listener.
      QObject::connect(input, &QLineEdit::returnPressed, this, [this, id] { tell(id, InputEvent::Enter); });
      QObject::connect(input, &QLineEdit::textChanged, this, [this, id] { tell(id, InputEvent::Changed); });
      widgets_[static_cast<std::size_t>(id)] = input;
    }
  }
  QLineEdit* widget(InputId id) const { return widgets_[static_cast<std::size_t>(id)]; }

  std::string text(InputId id) const override { return widget(id)->text().toStdString(); }
  void set_text(InputId id, std::string_view text) override {
    const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The text is written only when it differs, so writing back the text just read leaves the
    // widget untouched.
    if (widget(id)->text() != value) widget(id)->setText(value);
  }
  // Inputs are tried in input_specs order and the first one with focus is returned; the result is
  // nullopt when none has it.
  std::optional<InputId> focused() const override {
    for (const InputSpec& spec : input_specs) {
      if (widget(spec.id)->hasFocus()) return spec.id;
    }
    return std::nullopt;
  }
  void focus(InputId id) override { widget(id)->setFocus(Qt::TabFocusReason); }
  // Only one listener is kept; a later call replaces the earlier one.
  void listen(std::move_only_function<void(InputId, InputEvent)> listener) override { listener_ = std::move(listener); }

 protected:
  // The watched object is matched against every input, so focus events on any other object report
  // nothing. The event is still passed on, so the input handles its own focus as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      for (const InputSpec& spec : input_specs) {
        if (widget(spec.id) == watched) tell(spec.id, event->type() == QEvent::FocusIn ? InputEvent::Focus : InputEvent::Blur);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void tell(InputId id, InputEvent event) {
    if (listener_) listener_(id, event);
  }
  std::array<QLineEdit*, 10> widgets_{};
  std::move_only_function<void(InputId, InputEvent)> listener_;
};

// What the window asks of the desktop and of small files, on the UI thread.
class QtServices final : public Services {
 public:
  // The window and the token store are held by reference and must outlive this object; Runtime
  // builds tokens before services and keeps both for as long as it lives.
  QtServices(QWidget& window, std::filesystem::path folder, DeviceTokens& tokens)
      : window_(window), folder_(std::move(folder)), tokens_(tokens) {}
  Settings load_settings() override { return Settings::load_in(folder_, tokens_); }
  void save_settings(const Settings& settings) override { Settings::save_in(folder_, settings); }
  std::optional<launcher::KickReason> read_kick_file(const std::filesystem::path& install_folder) override {
    return launcher::read_kick_file(install_folder);
  }
  std::uint32_t read_installed_version(const std::filesystem::path& install_folder) override {
    return launcher::read_installed_version(install_folder);
  }
  launcher::Result<void> restart_launcher(const std::filesystem::path& path) override {
    return launcher::restart_launcher(path);
  }
  void quit() override { QApplication::quit(); }
  void minimize() override { window_.showMinimized(); }
  // open() shows the dialog without blocking, and WA_DeleteOnClose frees it afterwards. The
  // move-only answer sits in a shared_ptr because a Qt connection needs a copyable functor. On
  // each finish it is called once: with the first selected path when accepted, otherwise with
  // nullopt.
  void choose_folder(std::move_only_function<void(std::optional<std::filesystem::path>)> answer) override {
    auto* dialog = new QFileDialog(&window_, QStringLiteral("Install location"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto shared = std::make_shared<std::move_only_function<void(std::optional<std::filesystem::path>)>>(std::move(answer));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, shared](int result) {
      const QStringList files = dialog->selectedFiles();
      if (result == QDialog::Accepted && !files.isEmpty()) {
        (*shared)(std::filesystem::path(files.front().toStdString()));
      } else {
        (*shared)(std::nullopt);
      }
    });
    dialog->open();
  }
  std::optional<launcher::DisplayMode> display_mode() override {
    // The result is in physical pixels. For example, a logical size of 1280x720 at a device pixel
    // ratio of 1.5 gives 1920x1080. The refresh rate is truncated, so 59.94 becomes 59.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    const QSize size = screen->size() * screen->devicePixelRatio();
    launcher::DisplayMode mode;
    mode.width = static_cast<std::uint32_t>(size.width());
    mode.height = static_cast<std::uint32_t>(size.height());
    mode.refresh = static_cast<std::uint32_t>(screen->refreshRate());
    return mode;
  }

 private:
  QWidget& window_;
  std::filesystem::path folder_;
  DeviceTokens& tokens_;
};

// The process's one credential store, never deleted (its thread runs until
// the process ends).
std::shared_ptr<DeviceTokens> process_device_tokens() {
  // The static is built once, on the first call. The no-op deleter means that dropping every
  // shared_ptr never frees the store.
  static auto* const tokens = new KeychainDeviceTokens();
  return std::shared_ptr<DeviceTokens>(tokens, [](DeviceTokens*) {});
}

// Everything the window's Launcher reaches, owned by the root; the Launcher
// goes first.
class Runtime final : public QObject {
 public:
  // Members are built in declaration order, not initializer order. executor therefore reads
  // `fatal` before fatal_ moves it, services reads jobs.settings_folder before jobs_ moves `jobs`,
  // and holder exists before inputs is given it.
  Runtime(QWidget& window, QWidget* root, JobSetup jobs, FatalHook fatal)
      : QObject(root),
        executor(fatal),
        poster(std::make_shared<QtUiPoster>()),
        tokens(process_device_tokens()),
        holder(new QWidget(root)),
        inputs(holder),
        services(window, jobs.settings_folder, *tokens),
        fatal_(std::move(fatal)),
        jobs_(std::move(jobs)) {
    holder->hide();
  }
  // Drops the Launcher first, while every port it refers to is still alive.
  ~Runtime() override { launcher.reset(); }

  QtExecutor executor;
  std::shared_ptr<QtUiPoster> poster;
  QtTimers timers;
  SystemClock clock;
  std::shared_ptr<DeviceTokens> tokens;
  // Owned by the Qt parent `root`, not by this object.
  QWidget* holder;
  QtInputs inputs;
  QtServices services;
  EmbeddedImages images = load_images();
  FatalHook fatal_;
  JobSetup jobs_;
  // Stays null until make_root_view calls Launcher::create; the view actions check for this.
  std::unique_ptr<Launcher> launcher;
};

}  // namespace

QWidget* make_root_view(QWidget& window, QApplication&, std::optional<config::ValidConfig> config,
                        std::optional<launcher::KickReason> kick, JobSetup jobs, FatalHook fatal) {
  // Only the Qt parent frees the Runtime. The lambdas below keep a raw pointer to it, which stays
  // valid while the window lives.
  auto* runtime = new Runtime(window, &window, std::move(jobs), std::move(fatal));
  ViewActions actions{[runtime](std::string_view id) {
                        if (runtime->launcher) runtime->launcher->click(id);
                      },
                      [runtime](bool backwards) {
                        if (runtime->launcher) runtime->launcher->focus_next_input(backwards);
                      }};
  // The pages get each input widget through the Runtime's inputs. Inputs that no page places stay
  // under the hidden holder.
  auto* view = new LauncherView(runtime->images, actions,
                                launcher_pages(actions, [runtime](InputId id) { return runtime->inputs.widget(id); }),
                                runtime->holder, &window);
  // Zero margins and spacing let the view fill the whole window.
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view);
  // Ports refers to objects the Runtime owns, and the Runtime outlives the Launcher it holds.
  Ports ports{runtime->executor, runtime->poster, runtime->timers, runtime->clock, runtime->inputs,
              *view,             runtime->services, runtime->tokens, runtime->fatal_};
  LauncherOptions options;
  options.jobs = runtime->jobs_;
  runtime->launcher = Launcher::create(ports, std::move(options), std::move(config), kick);
  // The first frame is drawn here, before the window shows.
  runtime->launcher->render();
  return view;
}

}  // namespace orvo::window
