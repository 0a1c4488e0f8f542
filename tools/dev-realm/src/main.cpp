// orvo-dev-realm: runs the development realm until SIGINT or SIGTERM.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/dev_realm/dev_realm.h"
#include "orvo/dev_realm/log_targets.h"
#include "orvo/log/formatters.h"
#include "orvo/log/log.h"

namespace {

// INFO and above as uncoloured text lines on stderr (usually the demo's
// realm.log). stdio locks stderr for each whole line.
class StderrLog final : public orvo::log::Subscriber {
 public:
  bool enabled(orvo::log::Level level, std::string_view) const override { return level <= orvo::log::Level::Info; }
  void event(const orvo::log::Event& event) override {
    std::string line;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    orvo::log::TextEventFormatter(false).format(event, orvo::log::LogTimestamp::from(now, false), line);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
};

}  // namespace

int main(int argc, char** argv) {
  orvo::log::install(new StderrLog());
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto line = orvo::dev_realm::parse_command_line(args);
  if (!line) {
    std::fprintf(stderr, "%s\n%s", line.error().c_str(), orvo::dev_realm::usage_text().c_str());
    return 2;
  }
  if (line->help) {
    std::fputs(orvo::dev_realm::usage_text().c_str(), stdout);
    return 0;
  }

  // Blocked before any thread starts, so every thread inherits the mask and
  // the signals wait for sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  auto realm = orvo::dev_realm::DevRealm::start(line->options);
  if (!realm) {
    ORVO_ERROR(orvo::dev_realm::dev_realm_target, "{}", realm.error());
    return 1;
  }
  int received = 0;
  while (sigwait(&stop_signals, &received) != 0) {
  }
  ORVO_INFO(orvo::dev_realm::dev_realm_target, "stopping on signal {}", received);
  (*realm)->stop();
  return 0;
}
