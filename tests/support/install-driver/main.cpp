// orvo-install-driver update|repair --config FILE --root DIR
// Runs one install pass against the realm that FILE configures and prints its
// report; exits 0, or 1 after printing the error's text. WARN and ERROR
// events go to stderr, one line each ("WARN message"). The kill-and-resume
// test and the install benchmarks run it.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvo/base/read_file.h"
#include "orvo/config/config_error.h"
#include "orvo/config/valid_config.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/launcher/install/install.h"
#include "orvo/launcher/transfer/progress.h"
#include "orvo/log/log.h"

namespace {

using namespace orvo;

// Exit status 2 marks a bad command line, apart from the 1 that `fail` gives for a pass that ran
// and failed.
int usage() {
  std::fputs("usage: orvo-install-driver update|repair --config FILE --root DIR\n", stderr);
  return 2;
}

class WarningsToStderr final : public log::Subscriber {
 public:
  // Only levels ordered at or below `Warn` reach `event`, so nothing below a warning is formatted.
  bool enabled(log::Level level, std::string_view) const override { return level <= log::Level::Warn; }
  void event(const log::Event& event) override {
    const log::Value* message = event.message();
    // Only a message held as a `std::string` is printed. Any other kind of value, or no message
    // field, leaves just the level name followed by a space.
    const auto* text = message != nullptr ? std::get_if<std::string>(&message->variant()) : nullptr;
    std::fprintf(stderr, "%s %s\n", std::string(log::level_name(event.level)).c_str(), text ? text->c_str() : "");
  }
};

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly six arguments: the program, the mode and two flag-value pairs. Anything else fails
  // before the subscriber is installed.
  if (argc != 6) return usage();
  // It is static, so the pointer given to `log::install` stays valid until the process ends.
  static WarningsToStderr warnings;
  log::install(&warnings);
  const std::string_view mode = argv[1];
  std::optional<std::filesystem::path> config_path, root;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--config")
      config_path = argv[i + 1];
    else if (flag == "--root")
      root = argv[i + 1];
    else
      return usage();
  }
  if ((mode != "update" && mode != "repair") || !config_path || !root) return usage();

  auto config = config::load_config_file(*config_path);
  if (!config) return fail(launcher::describe_launcher_error(launcher::LauncherError(config.error())));
  std::optional<std::string> pem;
  const auto& tls = config->file().tls;
  // A certificate file is read only when public roots are off and a certificate path is set.
  // Otherwise `pem` stays empty and the client gets `std::nullopt`.
  if (!tls.public_roots && tls.certificate) {
    auto bytes = base::read_file(*tls.certificate);
    if (!bytes) return fail(*tls.certificate + ": " + bytes.error().message());
    pem = std::move(*bytes);
  }
  auto client = launcher::LoginClient::create(*config, pem ? std::optional<std::string_view>(*pem) : std::nullopt);
  if (!client) return fail(launcher::describe_launcher_error(client.error()));

  launcher::ProgressState progress;
  // Both modes return the same report type, printed below whichever pass ran.
  auto report = mode == "update" ? launcher::update_client(*root, *client, progress)
                                 : launcher::verify_and_repair(*root, *client, progress);
  if (!report) return fail(launcher::describe_launcher_error(report.error()));
  std::printf("files put: %llu\nfiles removed: %llu\nfrom version: %u\nto version: %u\n",
              static_cast<unsigned long long>(report->files_put),
              static_cast<unsigned long long>(report->files_removed), report->from_version, report->to_version);
  return 0;
}
