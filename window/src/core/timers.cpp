// The re-check timer, the progress ticker and the download rate.

#include <chrono>

#include "orvo/window/core/launcher.h"

namespace orvo::window {
namespace {

// The ticker fires every 100 ms and redraws each time, but the rate only moves once a sample
// window of at least half a second has passed, so about five ticks make up one sample.
constexpr std::chrono::milliseconds ticker_period{100};
constexpr double shortest_sample_seconds = 0.5;
// Each new sample weighs 30% and the previous rate 70%: a rate of 1000 B/s and a sample of 2000
// B/s give 0.3·2000 + 0.7·1000 = 1300 B/s.
constexpr double new_weight = 0.3;
constexpr double old_weight = 0.7;

// Only these move bytes; a ticker that ran on through Playing would redraw
// ten times a second for the whole game.
bool transfer_runs(BusyState busy) {
  return busy == BusyState::Installing || busy == BusyState::Verifying || busy == BusyState::DownloadingProton;
}

}  // namespace

// A fresh ProgressState and a cleared meter mean the first tick only records a baseline, so no
// rate carries over from an earlier transfer.
void Launcher::begin_transfer() {
  state_.progress = std::make_shared<launcher::ProgressState>();
  state_.speed.sampled_at.reset();
  state_.speed.rate = 0.0;
  start_progress_ticker();
}

void Launcher::start_progress_ticker() {
  // The timer gets update_speed's result back, which turns false once the busy state leaves the
  // transfer states.
  slot(SlotId::Ticker) = ports_.timers.every(ticker_period, [this] { return update_speed(); });
}

bool Launcher::update_speed() {
  const std::uint64_t received = state_.progress->snapshot().received;
  const auto now = ports_.clock.steady_now();
  SpeedMeter& speed = state_.speed;
  if (!speed.sampled_at) {
    speed.sampled_at = now;
    speed.sampled_received = received;
  } else {
    const double elapsed = std::chrono::duration<double>(now - *speed.sampled_at).count();
    if (elapsed >= shortest_sample_seconds) {
      // A received count that went backwards counts as no progress rather than wrapping the
      // unsigned difference.
      const std::uint64_t delta = received >= speed.sampled_received ? received - speed.sampled_received : 0;
      const double sample = static_cast<double>(delta) / elapsed;
      // A rate of exactly zero takes the sample whole, so the first sample is not smoothed against
      // zero.
      speed.rate = speed.rate == 0.0 ? sample : new_weight * sample + old_weight * speed.rate;
      speed.sampled_at = now;
      speed.sampled_received = received;
    }
  }
  request_redraw();
  return transfer_runs(state_.busy);
}

void Launcher::arm_recheck(std::chrono::seconds delay) {
  // The one-shot only raises state_.recheck_due and asks for a redraw.
  slot(SlotId::Recheck) = ports_.timers.once(delay, [this] { on_recheck_due(); });
}

void Launcher::on_recheck_due() {
  state_.recheck_due = true;
  request_redraw();
}

}  // namespace orvo::window
