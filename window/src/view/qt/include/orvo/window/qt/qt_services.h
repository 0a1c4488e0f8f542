#pragma once
// The Launcher's Services on Qt: the settings file, the kick file and the
// version file through their modules, the restart, and the window's half:
// quit, minimize, the folder picker and the screen's mode.

#include <filesystem>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "orvo/window/core/ports.h"
#include "orvo/window/settings/settings_writer.h"

namespace orvo::window {

class QtServices final : public Services {
 public:
  // window: the top-level window (the picker's parent, the one minimized).
  // The settings are written by a background writer.
  QtServices(QWidget& window, std::filesystem::path settings_folder, std::shared_ptr<DeviceTokens> tokens);

  Settings load_settings() override;
  void save_settings(const Settings& settings) override;
  // Waits (at most 2 s) until the writer has written the last save.
  void flush_settings();
  std::optional<launcher::KickReason> read_kick_file(const std::filesystem::path& install_folder) override;
  std::uint32_t read_installed_version(const std::filesystem::path& install_folder) override;
  launcher::Result<void> restart_launcher(const std::filesystem::path& path) override;
  void quit() override;
  void minimize() override;
  // A widget dialog, window-modal, folders only, confirm label "Install here",
  // opened at the nearest folder to `start` whose name Qt can hold.
  void choose_folder(const std::filesystem::path& start, FolderAnswer answer) override;
  std::optional<launcher::DisplayMode> display_mode() override;

 private:
  QPointer<QWidget> window_;
  std::filesystem::path settings_folder_;
  std::shared_ptr<DeviceTokens> tokens_;
  std::shared_ptr<SettingsWriter> writer_;
};

// The primary screen's size in device pixels and its refresh rate; none
// without a screen.
std::optional<launcher::DisplayMode> primary_display_mode();

}  // namespace orvo::window
