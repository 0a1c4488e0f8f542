// Jobs: the work goes to a worker under a cancel token, its result comes back
// to the UI thread, where the token is looked at once more just before the
// handler runs.

#include <exception>

#include <fmt/format.h>

#include "orvo/window/core/launcher.h"

namespace orvo::window {
namespace {

// Destroying the handle is the cancellation.
class JobHandle final : public TaskHandle {
 public:
  explicit JobHandle(std::shared_ptr<detail::JobToken> token) : token_(std::move(token)) {}
  ~JobHandle() override { token_->cancelled.store(true); }

 private:
  std::shared_ptr<detail::JobToken> token_;
};

std::string thrown_text(std::string_view name, std::string_view what) {
  return fmt::format("OrvoLauncher stopped: the job \"{}\" threw: {}", name, what);
}

}  // namespace

std::shared_ptr<detail::JobToken> Launcher::start_job(TaskSlot* slot, std::string name, JobWork work) {
  std::shared_ptr<detail::JobToken> token = life_;
  if (slot != nullptr) {
    // The check this replaces never reaches on_checked, which arms the next
    // one, so it is owed instead: the first render that finds the window
    // idle makes it. A timer armed here could come due while this job or
    // the check after it still runs, and would then start a check the moment
    // that one ended, without the pause between them.
    if (slot == &this->slot(SlotId::Operation) && held_check_ && !held_check_->cancelled.load()) {
      held_check_.reset();
      state_.recheck_due = true;
    }
    token = std::make_shared<detail::JobToken>();
    *slot = std::make_unique<JobHandle>(token);
  }
  // The worker side holds values only; `self` is used on the UI thread, after
  // the token said the Launcher and the task are still there.
  ports_.executor.submit([token, name = std::move(name), work = std::move(work), poster = ports_.poster,
                          fatal = ports_.fatal, self = this]() mutable {
    if (token->cancelled.load()) return;
    Apply apply;
    try {
      apply = work();
    } catch (const std::exception& e) {
      fatal(thrown_text(name, e.what()));
      return;
    } catch (...) {
      fatal(thrown_text(name, "an unknown exception"));
      return;
    }
    poster->post([token = std::move(token), self, apply = std::move(apply)]() mutable {
      if (token->cancelled.load()) return;
      // The handler may replace its own slot; nothing is touched after it.
      apply(*self);
    });
  });
  return token;
}

}  // namespace orvo::window
