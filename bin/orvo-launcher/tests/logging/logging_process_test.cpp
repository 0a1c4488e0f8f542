// Runs the probe program with a clean environment and stderr on a pipe.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <utility>

namespace {

// `status` is what waitpid reported (-1 if the spawn failed), and `err` is all of the probe's
// stderr, split at '\n' by lines().
struct ProbeRun {
  int status = -1;
  std::string err;
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

// `close_reader`: the reading end is closed before the probe starts.
ProbeRun run_probe(std::vector<std::string> env, std::string mode = "fixed", bool close_reader = false) {
  int fds[2];
  // Both ends close on exec. The copy dup2 makes on descriptor 2 does not carry that flag, so the
  // probe holds only its stderr.
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The probe's path comes from the ORVO_LOGGING_PROBE macro.
  std::vector<std::string> args{ORVO_LOGGING_PROBE, std::move(mode)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The probe's environment is exactly `env`, with nothing inherited, so run_probe({}) sets no
  // logging variable.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // With the reader closed before the spawn, every write the probe makes to stderr meets a pipe
  // with no reader.
  if (close_reader) ::close(fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, ORVO_LOGGING_PROBE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ProbeRun run;
  if (rc != 0) {
    ADD_FAILURE() << "posix_spawn: " << rc;
    if (!close_reader) ::close(fds[0]);
    return run;
  }
  if (!close_reader) {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      run.err.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
  }
  ::waitpid(pid, &run.status, 0);
  return run;
}

bool exited_zero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

TEST(LoggingProcess, NoVariablesGivesPlainTextLines) {
  const ProbeRun run = run_probe({});
  EXPECT_TRUE(exited_zero(run.status));
  const auto lines = run.lines();
  // With no variables, the info, warn and error events show and the debug one does not.
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  EXPECT_TRUE(lines[0].ends_with(" INFO  OrvoLauncher::cli] version 5: up to date")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" WARN  OrvoLauncher::jobs] the login service: timed out"));
  EXPECT_TRUE(lines[2].ends_with(" ERROR OrvoLauncher::cli] it failed: no route"));
  EXPECT_TRUE(lines[0].starts_with("[")) << lines[0];
}

TEST(LoggingProcess, JsonLinesParse) {
  const ProbeRun run = run_probe({"ORVO_LOG_FORMAT=json", "ORVO_LOG=debug"});
  EXPECT_TRUE(exited_zero(run.status));
  const auto lines = run.lines();
  // ORVO_LOG=debug lets all four events through. The fourth is the debug one.
  ASSERT_EQ(lines.size(), 4u) << run.err;
  for (const auto& line : lines) {
    const auto json = nlohmann::json::parse(line);
    EXPECT_TRUE(json.contains("timestamp"));
  }
  EXPECT_EQ(nlohmann::json::parse(lines[3])["target"], "orvo_launcher::ping");
}

TEST(LoggingProcess, EmptyFilterShowsOnlyErrors) {
  // An empty filter is the "error" default, as in the spec table.
  const ProbeRun run = run_probe({"ORVO_LOG="});
  const auto lines = run.lines();
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_TRUE(lines[0].ends_with("it failed: no route"));
}

TEST(LoggingProcess, WarningsComeFirstAndRaw) {
  const ProbeRun run = run_probe({"ORVO_LOG=warn,a=b=c", "ORVO_LOG_FORMAT=xml", "ORVO_LOG_STYLE=always"});
  const auto lines = run.lines();
  // Two warning lines come first and unstyled, then the warn and error events (info is filtered
  // out). Only those events carry style codes.
  ASSERT_EQ(lines.size(), 4u) << run.err;
  EXPECT_EQ(lines[0], "warning: invalid logging spec 'a=b=c', ignoring it");
  EXPECT_EQ(lines[1], "warning: ORVO_LOG_FORMAT=xml is not text or json: text");
  EXPECT_TRUE(lines[2].starts_with("\x1b[90m[\x1b[0m"));
}

TEST(LoggingProcess, SpanCloseEvents) {
  // The span adds one close line after the event. The field recorded as "r#type" is shown as
  // "type".
  const ProbeRun text = run_probe({"ORVO_LOG_SPANS=close"}, "span");
  auto lines = text.lines();
  ASSERT_EQ(lines.size(), 2u) << text.err;
  EXPECT_TRUE(lines[0].ends_with(" INFO  lib::fetch] fetch{id=3 type=\"zip\"}: started")) << lines[0];
  EXPECT_NE(lines[1].find(" INFO  lib::fetch] fetch{id=3 type=\"zip\"}: close time.busy="), std::string::npos)
      << lines[1];

  const ProbeRun json = run_probe({"ORVO_LOG_SPANS=close", "ORVO_LOG_FORMAT=json"}, "span");
  lines = json.lines();
  ASSERT_EQ(lines.size(), 2u) << json.err;
  const auto close = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(close["message"], "close");
  EXPECT_TRUE(close.contains("time.busy") && close.contains("time.idle"));
  EXPECT_EQ(close["spans"], nlohmann::json::parse(R"([{"name":"fetch","id":3,"type":"zip"}])"));

  // Without ORVO_LOG_SPANS there is no close line.
  EXPECT_EQ(run_probe({}, "span").lines().size(), 1u);
}

TEST(LoggingProcess, ManyThreadsNeverMixLines) {
  const ProbeRun run = run_probe({"ORVO_LOG_FORMAT=json"}, "threads");
  EXPECT_TRUE(exited_zero(run.status));
  const auto lines = run.lines();
  // 8 threads x 1000 events, one line each.
  ASSERT_EQ(lines.size(), 8000u);
  std::set<std::pair<int, int>> seen;
  std::size_t long_lines = 0;
  for (const auto& line : lines) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << line.substr(0, 200);
    const auto message = json["message"].get<std::string>();
    EXPECT_TRUE(message == "short" || message == std::string(5000, 'x'));
    // Messages are either "short" or 5000 characters, so the 4096 limit counts the long ones:
    // every tenth of 8000 is 800.
    long_lines += message.size() > 4096 ? 1 : 0;
    seen.emplace(json["thread"].get<int>(), json["i"].get<int>());
  }
  // 8000 distinct thread and index pairs mean no line was lost or merged with another.
  EXPECT_EQ(seen.size(), 8000u);
  EXPECT_EQ(long_lines, 800u);
}

TEST(LoggingProcess, ClosedStderrDoesNotKillTheProgram) {
  // The probe writes far more than a pipe holds with no reader, and must still exit with status 0
  // instead of ending by a signal.
  const ProbeRun run = run_probe({}, "closed", true);
  EXPECT_TRUE(WIFEXITED(run.status)) << "signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0);
  EXPECT_TRUE(exited_zero(run.status));
}

}  // namespace
