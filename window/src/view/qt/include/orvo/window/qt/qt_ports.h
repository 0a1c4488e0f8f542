#pragma once
// The Qt adapters of the Launcher's executor, poster and timers (Qt Core
// only). Made on the UI thread after the QCoreApplication exists.

#include <chrono>

#include "orvo/window/core/ports.h"

class QThreadPool;

namespace orvo::window {

// Jobs on a pool of our own: at least 8 threads, made once and never
// destroyed, so a job that still runs (the game's wait) never holds up the
// end of the process. Never the global pool.
class QtExecutor final : public Executor {
 public:
  // `fatal` takes an exception that escapes a piece of work.
  explicit QtExecutor(FatalHook fatal);
  void submit(Work work) override;
  // The pool itself (tests look at it).
  static QThreadPool& pool();

 private:
  FatalHook fatal_;
};

// Work queued to the UI thread's event loop, on a context object that lives
// for the whole process.
class QtUiPoster final : public UiPoster {
 public:
  QtUiPoster();
  void post(Work work) override;
};

// Coarse QTimers, one per handle; the handle stops its timer and hands it to
// deleteLater (it may be inside its own timeout).
class QtTimers final : public Timers {
 public:
  TaskSlot once(std::chrono::milliseconds delay, Work work) override;
  TaskSlot every(std::chrono::milliseconds period, std::move_only_function<bool()> tick) override;
};

}  // namespace orvo::window
