// The real program's window in the sessions a player has: ended by the
// signals a session's end or a `kill` sends, and opened on weston's headless
// Wayland with nothing but WAYLAND_DISPLAY to go by. Copies of the built
// program against an in-process development realm; what a player does in
// the window is played by the scripted input plugin (scripted_input/). Each
// wait is a guard with a generous limit, never a timing assertion.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../cli/launcher_run.h"
#include "orvo/base/read_file.h"
#include "orvo/dev_realm/dev_realm.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/test/temp_dir.h"
#include "orvo/window/qt/qt_inputs.h"

namespace orvo::app::testing {
namespace {

namespace fs = std::filesystem;
using window::InputId;
using window::input_name;
namespace ids = window::element_id;

constexpr auto guard = std::chrono::minutes(2);
constexpr auto poll_period = std::chrono::milliseconds(50);

std::string read_all(const fs::path& path) { return base::read_file(path).value_or(""); }

// The file's bytes once it is there; "" when the program ended first or the
// guard ran out.
std::string wait_for_file(const fs::path& path, const std::future<LauncherRun>& run) {
  for (const auto limit = std::chrono::steady_clock::now() + guard; std::chrono::steady_clock::now() < limit;) {
    if (fs::exists(path)) return read_all(path);
    if (run.wait_for(poll_period) == std::future_status::ready) return fs::exists(path) ? read_all(path) : "";
  }
  return "";
}

// The process number a script's mark wrote, or -1.
pid_t marked_pid(const std::string& mark) {
  if (!mark.starts_with("pid ")) return -1;
  return static_cast<pid_t>(std::stol(mark.substr(4)));
}

// The program with the scripted input plugin playing `script`.
EnvList with_script(EnvList env, const fs::path& script) {
  env.emplace_back("QT_PLUGIN_PATH", fs::path(ORVO_TEST_QT_PLUGINS).string());
  env.emplace_back("QT_QPA_GENERIC_PLUGINS", "orvo-scripted-input");
  env.emplace_back("ORVO_SCRIPTED_INPUT", script.string());
  return env;
}

std::string type_step(InputId input, std::string_view text) {
  return "type " + std::string(input_name(input)) + " " + std::string(text) + "\n";
}

// A new account signs up and lands on Home, opens the settings and types
// `folder` into the install location, leaving it there unsettled.
std::string type_a_folder_script(std::string_view account, const fs::path& folder) {
  return "click " + std::string(ids::to_sign_up) + "\n" + type_step(InputId::SignUpAccount, account) +
         type_step(InputId::Email, std::string(account) + "@example.invalid") +
         type_step(InputId::Password, "correct horse") + type_step(InputId::PasswordAgain, "correct horse") +
         "click " + ids::sign_up + "\nclick " + ids::settings + "\n" +
         type_step(InputId::InstallLocation, launcher::path_text(folder));
}

class WindowSession : public ::testing::Test {
 protected:
  void start_realm() {
    dev_realm::Options options;
    options.data = dir_ / "realm";
    auto started = dev_realm::DevRealm::start(std::move(options));
    ASSERT_TRUE(started.has_value()) << started.error();
    realm_ = std::move(*started);
  }
  // A copy of the program in dir_/<name>, its temporary and runtime folders
  // beside it; `more` after these.
  EnvList program_env(const std::string& name, const EnvList& more) {
    const fs::path home = dir_ / name;
    fs::create_directories(home / "T");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);  // Qt warns about any other mode
    EnvList env{{"TMPDIR", (home / "T").string()}, {"XDG_RUNTIME_DIR", (home / "run").string()}};
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
  EnvList realm_env() const {
    return {{"ORVO_CONFIG", realm_->realm_toml_path().string()}, {"ORVO_TRUST", realm_->ca_pem_path().string()}};
  }
  std::future<LauncherRun> start(const std::string& name, EnvList env) {
    return std::async(std::launch::async, [program = dir_ / name / "bin" / "OrvoLauncher", env = std::move(env)] {
      return run_launcher(program, {}, env);
    });
  }

  orvo::testing::TempDir dir_;
  std::unique_ptr<dev_realm::DevRealm> realm_;
};

// What the player typed and did not settle yet (no Enter, no leaving the
// field or the page) is kept when a signal ends the launcher, as when the
// close button does: the signals quit through the same path.
TEST_F(WindowSession, SignalsEndTheWindowAsItsCloseButtonDoes) {
  ASSERT_NO_FATAL_FAILURE(start_realm());
  struct Case {
    const char* name;
    int signal;  // 0: the close button
  };
  const Case cases[] = {{"close", 0}, {"term", SIGTERM}, {"int", SIGINT}, {"hup", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bin = dir_ / c.name / "bin";
    const fs::path folder = dir_ / c.name / "games";
    const fs::path mark = dir_ / c.name / "typed";
    std::string script = type_a_folder_script(std::string("quit") + c.name, folder);
    script += c.signal == 0 ? "click " + std::string(ids::close) + "\n" : "mark " + mark.string() + "\n";
    const fs::path script_file = dir_.write_file(std::string(c.name) + "/script", script);
    fs::create_directories(bin);
    EnvList env = realm_env();
    env.emplace_back("QT_QPA_PLATFORM", "offscreen");
    std::future<LauncherRun> running = start(c.name, with_script(program_env(c.name, env), script_file));
    if (c.signal != 0) {
      const std::string marked = wait_for_file(mark, running);
      const pid_t pid = marked_pid(marked);
      ASSERT_GT(pid, 0) << marked;
      ASSERT_EQ(::kill(pid, c.signal), 0);
    }
    ASSERT_EQ(running.wait_for(guard), std::future_status::ready);
    const LauncherRun run = running.get();
    EXPECT_EQ(run.status, 0) << run.err;
    if (c.signal != 0) {
      EXPECT_TRUE(run.has("INFO", "SIG" + std::string(::sigabbrev_np(c.signal)) + ": the window closes")) << run.err;
    }
    const std::string settings = read_all(bin / "OrvoLauncher.json");
    EXPECT_NE(settings.find("\"folder\": \"" + launcher::path_text(folder) + "\""), std::string::npos) << settings;
    EXPECT_NE(settings.find(std::string("quit") + c.name), std::string::npos) << settings;
  }
}

}  // namespace
}  // namespace orvo::app::testing
