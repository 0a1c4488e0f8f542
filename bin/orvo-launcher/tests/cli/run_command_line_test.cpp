// run_command_line in this process, with the context's seams: the built-in
// address, the exec and the launcher file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "orvo/app/cli/cli.h"
#include "orvo/base/read_file.h"
#include "orvo/config/valid_config.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/launcher/install/install.h"
#include "orvo/test/log_capture.h"
#include "realm_fixture.h"

namespace orvo::app {
namespace {

// Runs run_command_line in this process. The environment comes from `env_`, stdin is /dev/null,
// and output is collected in `out_` and `err_`. Exec is recorded and fails, and the launcher file
// is a file in the temp folder.
class RunCommandLine : public testing::RealmFixture {
 protected:
  // The built-in address is the realm's.
  void start_realm(dev_realm::Options options = {}) {
    // A failed ASSERT inside the base only returns from it. Without this check, `realm_` could be
    // null on the next line.
    ASSERT_NO_FATAL_FAILURE(RealmFixture::start_realm(std::move(options)));
    context_.service_address = realm_->base_url() + "api/";
  }

  void SetUp() override {
    // The descriptor is closed in TearDown.
    null_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null_fd_, 0);
    context_.env = [this](std::string_view name) -> std::optional<std::string> {
      const auto found = env_.find(std::string(name));
      if (found == env_.end()) return std::nullopt;
      return found->second;
    };
    context_.stdin_fd = null_fd_;
    context_.write_out = [this](std::string_view text) { out_ += text; };
    context_.write_err = [this](std::string_view text) { err_ += text; };
    context_.progress_period = std::chrono::milliseconds(10);
    // Exec always fails with ENOEXEC, so a run that reaches it returns failure and the path it was
    // given can be checked.
    context_.exec = [this](const std::filesystem::path& path) {
      exec_calls_.push_back(path);
      return launcher::io_error_from_errno(ENOEXEC);
    };
    context_.launcher_file = dir_.write_file("bin/OrvoLauncher", "the running build");
  }
  void TearDown() override { ::close(null_fd_); }

  int run(std::vector<std::string> args) {
    // The program name takes the argv[0] place.
    args.insert(args.begin(), "OrvoLauncher");
    return run_command_line(args, context_);
  }

  std::map<std::string, std::string> env_;
  CliContext context_;
  std::string out_;
  std::string err_;
  std::vector<std::filesystem::path> exec_calls_;
  int null_fd_ = -1;
};

TEST_F(RunCommandLine, WithoutAConfigTheRealmConfigIsFetchedFromTheBuiltInAddress) {
  start_realm();
  orvo::testing::LogCapture capture;
  const auto client = (dir_ / "client").string();
  EXPECT_EQ(run({"--trust", realm_->ca_pem_path().string(), "--client", client, "update"}), 0)
      << ::testing::PrintToString(capture.messages(cli_target));
  // The first 16 characters of the last info line are "version 0 to 2: ", which means an update
  // from version 0 to version 2.
  EXPECT_EQ(capture.messages(log::Level::Info, cli_target).back().substr(0, 16), "version 0 to 2: ");
  EXPECT_EQ(base::read_file(dir_ / "client/.orvo-version"), "2");
  EXPECT_TRUE(exec_calls_.empty());
  // Nothing is kept of the fetched configuration.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bin/OrvoRealm.toml"));
}

TEST_F(RunCommandLine, RegisterAtTheEndOfInputMakesNoAccountAndLeavesTheLauncherAlone) {
  start_realm();
  orvo::testing::LogCapture capture;
  const auto common =
      std::vector<std::string>{"--trust", realm_->ca_pem_path().string(), "--client", (dir_ / "client").string()};
  auto with = [&](std::vector<std::string> command) {
    std::vector<std::string> all = common;
    all.insert(all.end(), command.begin(), command.end());
    return all;
  };
  // stdin is /dev/null: the prompt, then the end of input, which is no password.
  EXPECT_EQ(run(with({"register", "--account", "em", "--email", "em@example.invalid"})), 1);
  // Only the prompt and the line end for its unshown answer reach stderr.
  EXPECT_EQ(err_, "password: \n");
  EXPECT_EQ(capture.messages(log::Level::Error, cli_target),
            std::vector<std::string>{"no password given: set ORVO_PASSWORD or type it at the prompt"});
  EXPECT_TRUE(capture.messages(log::Level::Info, cli_target).empty());
  // A missing accounts file reads as empty, which also counts as no account.
  EXPECT_EQ(base::read_file(realm_->accounts_path()).value_or("").find("\"em\""), std::string::npos);

  // An empty variable is a given, empty password, not a missing one.
  env_["ORVO_PASSWORD"] = "";
  EXPECT_EQ(run(with({"register", "--account", "em", "--email", "em@example.invalid"})), 0);
  EXPECT_EQ(capture.messages(log::Level::Info, cli_target), std::vector<std::string>{"account 'em' made"});
  EXPECT_TRUE(exec_calls_.empty()) << "register never updates the launcher";
}

TEST_F(RunCommandLine, AnUpdatedLauncherIsExecedAndAFailedExecIsTheFailure) {
  const auto offered = dir_.write_file("offered", "the new build");
  dev_realm::Options options;
  options.offer_launcher = offered;
  start_realm(options);
  orvo::testing::LogCapture capture;
  // The launcher file was replaced, but the failed exec makes the run fail.
  EXPECT_EQ(run({"--trust", realm_->ca_pem_path().string(), "--client", (dir_ / "client").string(), "update"}), 1);
  EXPECT_EQ(exec_calls_, std::vector<std::filesystem::path>{*context_.launcher_file});
  EXPECT_EQ(base::read_file(*context_.launcher_file), "the new build");
  EXPECT_EQ(capture.messages(log::Level::Info, cli_target),
            std::vector<std::string>{"the launcher was updated: starting the new one"});
  EXPECT_EQ(capture.messages(log::Level::Error, cli_target), std::vector<std::string>{"Exec format error"});
  // No client version file was written: the run stopped at the exec and did not go on to the
  // client.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "client/.orvo-version"));
}

// The printer shows "patch N of M: done of total MB": the realm's patch sizes
// must be counted the way the installer counts its progress, or the line
// reads more done than there is to do.
TEST_F(RunCommandLine, TheRealmsPatchSizesAreWhatTheUpdateCountsAsDone) {
  // Drives update_client directly with the realm's configuration and CA, and compares its final
  // progress snapshot.
  start_realm();
  auto config = config::load_config_file(realm_->realm_toml_path());
  ASSERT_TRUE(config.has_value());
  const auto ca = base::read_file(realm_->ca_pem_path());
  ASSERT_TRUE(ca.has_value());
  auto client = launcher::LoginClient::create(*config, std::string_view(*ca));
  ASSERT_TRUE(client.has_value());
  launcher::ProgressState progress;
  const auto report = launcher::update_client(dir_ / "client", *client, progress);
  ASSERT_TRUE(report.has_value());
  const launcher::ProgressSnapshot end = progress.snapshot();
  // More than 4,000,000 bytes in total, and all of them counted as done at the end.
  EXPECT_GT(end.total, 4'000'000u);
  EXPECT_EQ(end.done, end.total);
}

}  // namespace
}  // namespace orvo::app
