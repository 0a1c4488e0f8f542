// A test-only program: sets logging up as the launcher does and emits a
// fixed set of events. The mode is the first argument.
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orvo/app/logging/logging.h"

namespace {

void fixed_events() {
  ORVO_INFO("OrvoLauncher::cli", "version {}: up to date", 5);
  ORVO_WARN("OrvoLauncher::jobs", "the login service: timed out");
  ORVO_ERROR("OrvoLauncher::cli", "it failed: {}", "no route");
  ORVO_DEBUG("orvo_launcher::ping", "ping {}: no answer", "127.0.0.1:9");
}

// 8 threads x 1000 events; every tenth is longer than PIPE_BUF.
void many_threads() {
  const std::string long_text(5000, 'x');
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &long_text] {
      for (int i = 0; i < 1000; ++i) {
        const std::string_view body = i % 10 == 0 ? std::string_view(long_text) : "short";
        ORVO_EVENT(orvo::log::Level::Info, "probe", (orvo::log::Fields{{"thread", t}, {"i", i}}), "{}", body);
      }
    });
  }
}

// A library-style span around one event, closed before exit.
void one_span() {
  orvo::log::Span span(orvo::log::Level::Info, "lib::fetch", "fetch", {{"id", 3}});
  auto guard = span.enter();
  span.record("r#type", "zip");
  ORVO_INFO("lib::fetch", "started");
}

}  // namespace

int main(int argc, char** argv) {
  orvo::app::init_logging("info");
  orvo::app::init_logging("trace");  // a second call changes nothing
  const std::string_view mode = argc > 1 ? argv[1] : "fixed";
  if (mode == "threads") {
    many_threads();
  } else if (mode == "span") {
    one_span();
  } else {
    fixed_events();
    if (mode == "closed") many_threads();  // far more than a pipe holds
  }
  return 0;
}
