#pragma once
// One Launcher on the doubles of port_doubles.h, with a TempDir as the
// settings folder and a scripted check body.
//
//   Harness h;
//   h.services.settings.folder = "   ";
//   window::Launcher& launcher = h.create();
//   h.settle();  // the first check ran and was applied

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "orvo/test/temp_dir.h"
#include "orvo/window/core/launcher.h"
#include "orvo/window/test/launcher_access.h"
#include "orvo/window/test/port_doubles.h"

namespace orvo::window::testing {

class Harness {
 public:
  Harness();
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // The settings folder (dir) and nothing else.
  window::JobSetup job_setup() const;
  window::Ports ports();
  // Makes the Launcher (its first check is then queued); `options` defaults
  // to job_setup() and the scripted check body.
  window::Launcher& create(std::optional<config::ValidConfig> config = std::nullopt,
                           std::optional<launcher::KickReason> kick = std::nullopt);
  window::Launcher& create_with(window::LauncherOptions options, std::optional<config::ValidConfig> config,
                                std::optional<launcher::KickReason> kick);
  window::Launcher& launcher() { return *launcher_; }
  // The Launcher's private members (see launcher_access.h).
  LauncherAccess access() { return LauncherAccess(*launcher_); }
  window::LauncherState& state() { return access().state(); }
  bool has_launcher() const { return launcher_ != nullptr; }
  void destroy() { launcher_.reset(); }

  // Runs jobs and drains posts until neither is left; how many of both ran.
  std::size_t settle();

  // The requests the scripted check body saw, in order (any thread).
  std::vector<window::CheckRequest> check_requests() const;
  // What the scripted check gives; by default a check that found all well
  // (see well_check).
  void script_check(std::function<window::CheckResult(const window::CheckRequest&)> script);
  // Both services up, no realm, versions at `latest` 0, the request's folder.
  static window::CheckResult well_check(const window::CheckRequest& request);

  orvo::testing::TempDir dir;
  ManualExecutor executor;
  std::shared_ptr<ManualPoster> poster = std::make_shared<ManualPoster>();
  FakeTimers timers;
  FakeClock clock;
  FakeInputs inputs;
  RecordingView view;
  FakeServices services;
  std::shared_ptr<FakeDeviceTokens> tokens = std::make_shared<FakeDeviceTokens>();
  RecordingFatal fatal;

 private:
  struct CheckScript {
    mutable std::mutex mutex;
    std::vector<window::CheckRequest> requests;
    std::function<window::CheckResult(const window::CheckRequest&)> script = well_check;
  };
  std::shared_ptr<CheckScript> check_ = std::make_shared<CheckScript>();
  std::unique_ptr<window::Launcher> launcher_;
};

}  // namespace orvo::window::testing
