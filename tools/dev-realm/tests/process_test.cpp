// orvo-dev-realm as a program: ready.json, SIGTERM, and the failed starts.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvo/base/read_file.h"
#include "orvo/test/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A missing or unreadable file reads as empty, so a log or ready.json that was never written reads
// as an empty string.
std::string read_text(const fs::path& path) {
  auto bytes = orvo::base::read_file(path);
  return bytes ? *bytes : std::string();
}

// The program with `args`, stdout and stderr into `log`, in `env` (the
// sanitizer options kept). Gives its pid.
pid_t spawn_realm(const std::vector<std::string>& args, const fs::path& log, std::vector<std::string> env) {
  // Each argument is copied into a std::string so that data() gives mutable pointers that last
  // through posix_spawn.
  std::vector<std::string> argv{ORVO_DEV_REALM_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  // Apart from these three variables, the child sees only the env it is given. This lets a test
  // choose its PATH and so hide bsdiff.
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "HOME"})
    if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdout opens the log, truncated, and stderr is then duplicated onto it. Both streams land in
  // one file in the order they are written.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // -1 marks a failed spawn, which the tests catch with ASSERT_GT.
  return rc == 0 ? pid : -1;
}

int wait_status(pid_t pid) {
  int status = 0;
  // waitpid is called again each time it returns an error, until the child is reaped.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A death by signal is reported as 128 plus the signal number, the same way a shell reports it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> lines_with(const std::string& text, std::string_view word) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(word) != std::string::npos) found.push_back(line);
  return found;
}

std::vector<std::string> default_env() {
  // If the test has no PATH, the child is given /usr/bin:/bin.
  return {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
}

TEST(RealmProgram, WritesReadyJsonAndStopsCleanlyOnSigterm) {
  orvo::testing::TempDir dir;
  const pid_t pid = spawn_realm({"--data", (dir / "realm").string()}, dir / "log", default_env());
  ASSERT_GT(pid, 0);
  // Wait for the realm, or for its end (a failed start ends the wait too).
  const auto ready = dir / "realm/ready.json";
  // This stays -1 unless the child exits before ready.json appears. Without WNOHANG, a start that
  // fails would leave the loop polling every 20 ms forever.
  int exited = -1;
  while (!fs::exists(ready)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      exited = status;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(exited, -1) << read_text(dir / "log");
  const auto info = nlohmann::json::parse(read_text(ready));
  EXPECT_EQ(info.at("pid"), pid);
  EXPECT_GT(info.at("https_port").get<int>(), 0);
  EXPECT_GT(info.at("udp_port").get<int>(), 0);
  EXPECT_TRUE(fs::exists(dir / "realm/realm.toml"));
  EXPECT_TRUE(fs::exists(dir / "realm/ca.pem"));

  // On SIGTERM the program must exit 0 and remove ready.json. The log must hold no ERROR line and
  // exactly one ready line.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(wait_status(pid), 0) << read_text(dir / "log");
  EXPECT_FALSE(fs::exists(ready));
  const std::string log = read_text(dir / "log");
  EXPECT_TRUE(lines_with(log, " ERROR ").empty()) << log;
  EXPECT_EQ(lines_with(log, "INFO  orvo_dev_realm] the realm is ready").size(), 1U) << log;
}

TEST(RealmProgram, AFailedStartIsOneErrorAndStatusOne) {
  orvo::testing::TempDir dir;
  // The address is all zero, so binding asks for any free loopback port. getsockname then reads
  // back the port that was given, and listen keeps it taken until the socket is closed.
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  dir.write_file("bad-accounts/accounts.json", "[");
  const auto file = dir.write_file("a-file", "x");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string message;
  };
  // Each case must exit 1 and leave exactly one ERROR line holding its message. With
  // PATH=/nonexistent, bsdiff cannot be found.
  const Case cases[] = {
      {"no bsdiff",
       {"--data", (dir / "nobsdiff").string()},
       {"PATH=/nonexistent"},
       "bsdiff not found: scripts/setup installs it"},
      {"port taken", {"--data", (dir / "port").string(), "--port", port}, default_env(), port},
      {"unreadable accounts", {"--data", (dir / "bad-accounts").string()}, default_env(), "accounts"},
      {"data is a file", {"--data", file.string()}, default_env(), file.string()},
  };
  for (const auto& c : cases) {
    const pid_t pid = spawn_realm(c.args, dir / "log", c.env);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_status(pid), 1) << c.name;
    const std::string log = read_text(dir / "log");
    const auto errors = lines_with(log, " ERROR ");
    ASSERT_EQ(errors.size(), 1U) << c.name << "\n" << log;
    EXPECT_NE(errors[0].find(c.message), std::string::npos) << c.name << ": " << errors[0];
  }
  ::close(taken);
  // The failed start must not rewrite the unreadable accounts file.
  EXPECT_EQ(read_text(dir / "bad-accounts/accounts.json"), "[");
}

TEST(RealmProgram, UsageErrorsAreStatusTwoAndHelpIsZero) {
  orvo::testing::TempDir dir;
  // The usage cases are: no arguments, --data with no value, a non-numeric port, an unknown flag,
  // and a zero challenge lifetime. Each must exit 2.
  const std::vector<std::vector<std::string>> usage = {{},
                                                       {"--data"},
                                                       {"--data", "d", "--port", "x"},
                                                       {"--data", "d", "--frob"},
                                                       {"--data", "d", "--challenge-seconds", "0"}};
  for (const auto& args : usage) {
    const pid_t pid = spawn_realm(args, dir / "log", default_env());
    EXPECT_EQ(wait_status(pid), 2) << read_text(dir / "log");
  }
  const pid_t pid = spawn_realm({"--help"}, dir / "log", default_env());
  EXPECT_EQ(wait_status(pid), 0);
  EXPECT_NE(read_text(dir / "log").find("Usage: orvo-dev-realm --data DIR"), std::string::npos);
}

namespace demo {

// scripts/demo against a build folder holding the real orvo-dev-realm and a
// stand-in OrvoLauncher that records its arguments, whether the realm was
// ready while it ran, and the password it was given.
struct DemoRun {
  // status stays -1 if the script could not be spawned.
  int status = -1;
  std::string output, record;
};

DemoRun run_demo(const orvo::testing::TempDir& dir, bool with_launcher) {
  const auto build = dir / "build";
  fs::create_directories(build / "bin");
  // The build folder links to the real realm program.
  fs::create_symlink(ORVO_DEV_REALM_PROGRAM, build / "bin/orvo-dev-realm");
  if (with_launcher) {
    // The script records the realm state, ORVO_PASSWORD and its arguments for each call, one line
    // per call. It exits 3 for update and 0 otherwise.
    const auto launcher = dir.write_file("build/bin/OrvoLauncher", R"(#!/bin/sh
here=$(dirname "$0")
state=stopped
[ -f "$here/../realm/ready.json" ] && state=ready
printf '%s | %s | %s\n' "$state" "$ORVO_PASSWORD" "$*" >> "$DEMO_RECORD"
case "$*" in *" update") exit 3 ;; esac
exit 0
)");
    // owner_all gives the script the execute bit it needs to run.
    fs::permissions(launcher, fs::perms::owner_all);
  }
  std::vector<std::string> argv{"/bin/bash",
                                std::string(ORVO_SOURCE_DIR) + "/scripts/demo",
                                "--no-setup",
                                "--build-dir",
                                build.string(),
                                "--work-dir",
                                (dir / "work").string()};
  std::vector<std::string> env = default_env();
  // DEMO_RECORD tells the launcher script where to append its lines.
  env.push_back("DEMO_RECORD=" + (dir / "record").string());
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "HOME"})
    if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
  std::vector<char*> argp, envp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto log = dir / "demo.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  DemoRun run;
  if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) run.status = wait_status(pid);
  posix_spawn_file_actions_destroy(&actions);
  run.output = read_text(log);
  run.record = read_text(dir / "record");
  return run;
}

TEST(DemoScript, RunsTheThreeCommandsWhileTheRealmRunsAndKeepsTheFirstFailure) {
  orvo::testing::TempDir dir;
  const DemoRun run = run_demo(dir, true);
  // The status is 3 from the failed update, yet play still ran afterwards, so the script keeps
  // going and then reports the first failure.
  EXPECT_EQ(run.status, 3) << run.output;
  const std::string work = (dir / "work").string();
  const std::string common =
      "--config " + work + "/realm/realm.toml --trust " + work + "/realm/ca.pem --client " + work + "/client ";
  EXPECT_EQ(run.record, "ready | orvo-demo | " + common + "register --account demo --email demo@example.invalid\n" +
                            "ready | orvo-demo | " + common + "update\n" + "ready | orvo-demo | " + common +
                            "play --account demo --avatar Demo Hero --runner sh -- -windowed\n")
      << run.output;
  // The script's own log shows the avatar shell-quoted, while the recorded arguments have it
  // unquoted.
  EXPECT_NE(run.output.find("=== OrvoLauncher play --account demo --avatar Demo\\ Hero"), std::string::npos)
      << run.output;
  // Stopped by SIGTERM: the realm removed its ready.json itself.
  EXPECT_FALSE(fs::exists(dir / "work/realm/ready.json"));
  // Signal 15 is SIGTERM, and the realm logs it as it stops.
  EXPECT_NE(read_text(dir / "work/realm.log").find("stopping on signal 15"), std::string::npos);
}

TEST(DemoScript, WithoutALauncherFailsAndStillStopsTheRealm) {
  orvo::testing::TempDir dir;
  const DemoRun run = run_demo(dir, false);
  // With no launcher, the script exits 1 before any command is recorded, but it still stops the
  // realm it started.
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("no launcher at"), std::string::npos) << run.output;
  EXPECT_TRUE(run.record.empty());
  EXPECT_FALSE(fs::exists(dir / "work/realm/ready.json"));
  EXPECT_NE(read_text(dir / "work/realm.log").find("stopping on signal 15"), std::string::npos);
}

}  // namespace demo
}  // namespace
