#pragma once
// The Launcher's ports: everything it reaches of the world goes through these
// interfaces, given at creation. The program gives the Qt adapters
// (orvo/window/qt/qt_ports.h) and the view; tests give the doubles of
// window/tests/support. Called on the UI thread unless a comment says
// otherwise.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/start/kick.h"
#include "orvo/launcher/start/start.h"
#include "orvo/window/core/state.h"
#include "orvo/window/settings/device_tokens.h"
#include "orvo/window/settings/settings.h"

namespace orvo::window {

class Launcher;

using Work = std::move_only_function<void()>;

// A running task. Destroying the handle cancels the task: a job's result is
// never applied, a timer never fires again.
class TaskHandle {
 public:
  virtual ~TaskHandle() = default;
};

// Storing a task is assignment; assigning over a task, or nullptr, cancels it.
using TaskSlot = std::unique_ptr<TaskHandle>;

// The background executor of jobs.
class Executor {
 public:
  virtual ~Executor() = default;
  // Any thread. Runs the work later on a worker thread, never on the UI thread.
  virtual void submit(Work work) = 0;
};

// Runs work on the UI thread. Held by shared_ptr: it outlives the Launcher, so
// a job that ends after the window may still post (its work then finds its
// token cancelled).
class UiPoster {
 public:
  virtual ~UiPoster() = default;
  // Any thread. Runs the work later on the UI thread, in call order.
  virtual void post(Work work) = 0;
};

// UI-thread timers. Nothing fires once its handle is gone, even when the
// handle is destroyed inside its own tick.
class Timers {
 public:
  virtual ~Timers() = default;
  // Fires once after the delay.
  virtual TaskSlot once(std::chrono::milliseconds delay, Work work) = 0;
  // Fires every period until a tick returns false.
  virtual TaskSlot every(std::chrono::milliseconds period, std::move_only_function<bool()> tick) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
  // Unix seconds (ban ends are read against it).
  virtual std::int64_t unix_now() const = 0;
};

// The machine's clocks.
class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point steady_now() const override;
  std::int64_t unix_now() const override;
};

// The ten text inputs of the form pages, by id. The view's adapter owns the
// widgets, made from input_specs.
class Inputs {
 public:
  virtual ~Inputs() = default;
  // UTF-8, as typed (nothing trimmed).
  virtual std::string text(InputId id) const = 0;
  virtual void set_text(InputId id, std::string_view text) = 0;
  virtual std::optional<InputId> focused() const = 0;
  virtual void focus(InputId id) = 0;
  // One listener for every input's events; a later call replaces it.
  virtual void listen(std::move_only_function<void(InputId, InputEvent)> listener) = 0;
};

class View {
 public:
  virtual ~View() = default;
  // Brings the widgets up to date with the Launcher's state.
  virtual void draw(const Launcher& launcher) = 0;
};

// A folder the player picked.
struct FolderPick {
  std::filesystem::path folder;
  // The picker knew the folder only by a name with replacement characters
  // (its name is not UTF-8 text): `folder` is that name, for showing only.
  bool name_lost = false;
  friend bool operator==(const FolderPick&, const FolderPick&) = default;
};
using FolderAnswer = std::move_only_function<void(std::optional<FolderPick>)>;

// What the window calls on the UI thread; every call returns at once (no
// network, no credential store, nothing but small files).
class Services {
 public:
  virtual ~Services() = default;
  // The settings file; never fails (a missing or bad file gives the defaults).
  virtual Settings load_settings() = 0;
  virtual void save_settings(const Settings& settings) = 0;
  // The reason in the install folder's kick file, which is deleted once read;
  // none, with the file kept, while a game started from the folder runs (the
  // file is its launcher's: launcher::read_kick_file).
  virtual std::optional<launcher::KickReason> read_kick_file(const std::filesystem::path& install_folder) = 0;
  virtual std::uint32_t read_installed_version(const std::filesystem::path& install_folder) = 0;
  // Starts the launcher at path; the caller then quits.
  virtual launcher::Result<void> restart_launcher(const std::filesystem::path& path) = 0;
  virtual void quit() = 0;
  virtual void minimize() = 0;
  // Shows a folder picker without blocking, opened at `start` or its nearest
  // existing parent; the answer (none: cancelled or no folder) comes later on
  // the UI thread.
  virtual void choose_folder(const std::filesystem::path& start, FolderAnswer answer) = 0;
  // The primary screen's mode; none without a screen. Read when the game starts.
  virtual std::optional<launcher::DisplayMode> display_mode() { return std::nullopt; }
};

// Any thread. Ends the process with the message (the program's fatal path).
using FatalHook = std::function<void(std::string_view message)>;

struct Ports {
  Executor& executor;
  std::shared_ptr<UiPoster> poster;
  Timers& timers;
  Clock& clock;
  Inputs& inputs;
  View& view;
  Services& services;
  std::shared_ptr<DeviceTokens> tokens;  // blocking: for jobs only
  FatalHook fatal;
};

}  // namespace orvo::window
