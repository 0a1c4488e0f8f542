#include "orvo/window/qt/qt_services.h"

#include <chrono>
#include <system_error>
#include <utility>

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

#include "orvo/launcher/self_update/self_update.h"
#include "orvo/launcher/transfer/version_file.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/window/qt_text/qt_text.h"

namespace orvo::window {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds settings_flush_limit{2000};

// Qt holds a file name as text, decoded from UTF-8 with replacement
// characters: only a name that encodes back to the same bytes is the folder.
std::optional<QString> faithful_name(const fs::path& folder) {
  QString name = QFile::decodeName(QByteArray::fromStdString(folder.native()));
  if (QFile::encodeName(name).toStdString() != folder.native()) return std::nullopt;
  return name;
}

// `start` or its nearest parent that exists and that Qt can name; empty: the
// picker's own choice.
QString start_folder(const fs::path& start) {
  std::error_code error;
  for (fs::path folder = start;; folder = folder.parent_path()) {
    if (fs::is_directory(folder, error)) {
      if (auto name = faithful_name(folder)) return *name;
    }
    if (folder == folder.parent_path()) return {};
  }
}

FolderPick pick_of(const QString& text) {
  FolderPick pick{fs::path(QFile::encodeName(text).toStdString())};
  // A replacement character either is in the name itself or stands for bytes
  // Qt could not decode; only in the second case is the encoded name missing.
  std::error_code error;
  pick.name_lost = text.contains(QChar::ReplacementCharacter) && !fs::exists(pick.folder, error);
  return pick;
}

// Answers once; later calls do nothing.
void answer_once(const std::shared_ptr<FolderAnswer>& answer, std::optional<FolderPick> pick) {
  if (!*answer) return;
  FolderAnswer taken = std::exchange(*answer, nullptr);
  taken(std::move(pick));
}

}  // namespace

QtServices::QtServices(QWidget& window, std::filesystem::path settings_folder, std::shared_ptr<DeviceTokens> tokens)
    : window_(&window),
      settings_folder_(std::move(settings_folder)),
      tokens_(std::move(tokens)),
      writer_(settings_file_writer(settings_folder_)) {}

Settings QtServices::load_settings() { return Settings::load_in(settings_folder_, *tokens_); }

void QtServices::save_settings(const Settings& settings) { writer_->save(settings); }

void QtServices::flush_settings() { writer_->flush(settings_flush_limit); }

std::optional<launcher::KickReason> QtServices::read_kick_file(const std::filesystem::path& install_folder) {
  return launcher::read_kick_file(install_folder);
}

std::uint32_t QtServices::read_installed_version(const std::filesystem::path& install_folder) {
  return launcher::read_installed_version(install_folder);
}

launcher::Result<void> QtServices::restart_launcher(const std::filesystem::path& path) {
  return launcher::restart_launcher(path);
}

void QtServices::quit() { QCoreApplication::quit(); }

void QtServices::minimize() {
  if (window_) window_->showMinimized();
}

void QtServices::choose_folder(const fs::path& start, FolderAnswer answer) {
  if (!window_) return;
  // Only the widget dialog keeps the confirm label and folders-only on
  // every desktop; open() returns at once, so the window keeps running.
  auto* dialog = new QFileDialog(window_);
  dialog->setObjectName(qtext(element_id::folder_picker));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Install here"));
  if (const QString folder = start_folder(start); !folder.isEmpty()) dialog->setDirectory(folder);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto shared = std::make_shared<FolderAnswer>(std::move(answer));
  QObject::connect(dialog, &QFileDialog::filesSelected, window_, [shared](const QStringList& files) {
    answer_once(shared, files.isEmpty() ? std::nullopt : std::optional(pick_of(files.front())));
  });
  QObject::connect(dialog, &QDialog::rejected, window_, [shared] { answer_once(shared, std::nullopt); });
  dialog->open();
}

std::optional<launcher::DisplayMode> QtServices::display_mode() { return primary_display_mode(); }

std::optional<launcher::DisplayMode> primary_display_mode() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return std::nullopt;
  const QSize size = screen->size() * screen->devicePixelRatio();
  return launcher::DisplayMode{static_cast<std::uint32_t>(std::max(size.width(), 0)),
                               static_cast<std::uint32_t>(std::max(size.height(), 0)),
                               static_cast<std::uint32_t>(std::max(qRound(screen->refreshRate()), 0))};
}

}  // namespace orvo::window
