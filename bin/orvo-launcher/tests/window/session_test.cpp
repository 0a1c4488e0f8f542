// The real program's window in the sessions a player has: ended by the
// signals a session's end or a `kill` sends, and opened on weston's headless
// Wayland with nothing but WAYLAND_DISPLAY to go by. Copies of the built
// program against an in-process development realm; what a player does in
// the window is played by the scripted input plugin (scripted_input/). Each
// wait is a guard with a generous limit, never a timing assertion.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "../cli/launcher_run.h"
#include "orvo/base/read_file.h"
#include "orvo/dev_realm/dev_realm.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/test/temp_dir.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/window/qt/qt_inputs.h"

namespace orvo::app::testing {
namespace {

namespace fs = std::filesystem;
using window::input_name;
using window::InputId;
namespace ids = window::element_id;

constexpr auto guard = std::chrono::minutes(2);
constexpr auto poll_period = std::chrono::milliseconds(50);

std::string read_all(const fs::path& path) { return base::read_file(path).value_or(""); }

bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

std::optional<fs::path> on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const auto colon = folders.find(':');
    fs::path candidate = fs::path(folders.substr(0, colon)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
  }
  return std::nullopt;
}

// Starts `argv` in `folder` with `env` as its whole environment and its
// output in `output`; its process number, or -1. It gets SIGTERM when this
// thread ends, so a test that crashes leaves no compositor behind.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& folder,
            const fs::path& output) {
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  std::vector<char*> entries;
  for (const std::string& entry : env) entries.push_back(const_cast<char*>(entry.c_str()));
  entries.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Only async-signal-safe calls from here to the exec.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
  ::execve(args[0], args.data(), entries.data());
  ::_exit(127);
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The colour weston's desktop is painted with: the window is what differs.
constexpr QRgb desktop_colour = 0xff00ff00;

// weston on its headless back end, drawn by its CPU renderer into an output
// of 1280 x 800, on a socket and a runtime folder of its own, its desktop
// one colour without a panel; its screenshooter open to any client.
class Weston {
 public:
  static std::expected<std::unique_ptr<Weston>, std::string> start(const fs::path& dir) {
    const std::optional<fs::path> program = on_path("weston");
    if (!program) return std::unexpected("weston is not installed (scripts/setup installs it)");
    std::unique_ptr<Weston> weston(new Weston(dir));
    fs::create_directories(weston->runtime_);
    fs::permissions(weston->runtime_, fs::perms::owner_all);
    const fs::path config = dir / "weston.ini";
    std::ofstream(config) << "[core]\nidle-time=0\n[shell]\nbackground-color=0xff00ff00\nbackground-image=\n"
                             "panel-position=none\n[input-method]\npath=\n";
    weston->pid_ = spawn({program->string(), "--backend=headless-backend.so", "--socket=" + weston->socket_,
                          "--use-pixman", "--width=1280", "--height=800", "--config=" + config.string(), "--debug"},
                         weston->env(), dir, weston->log());
    if (weston->pid_ < 0) return std::unexpected("weston could not be started");
    const fs::path socket = weston->runtime_ / weston->socket_;
    for (const auto limit = std::chrono::steady_clock::now() + guard; !fs::is_socket(socket);) {
      int status = 0;
      if (::waitpid(weston->pid_, &status, WNOHANG) == weston->pid_) {
        weston->pid_ = -1;
        return std::unexpected("weston could not start; its output:\n" + read_all(weston->log()));
      }
      if (std::chrono::steady_clock::now() > limit) {
        return std::unexpected("weston made no socket; its output:\n" + read_all(weston->log()));
      }
      std::this_thread::sleep_for(poll_period);
    }
    return weston;
  }
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;
  ~Weston() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    wait_for(pid_);
  }

  const std::string& socket() const { return socket_; }
  const fs::path& runtime_dir() const { return runtime_; }
  fs::path log() const { return dir_ / "weston.out"; }

  // What weston's output shows now, by weston-screenshooter; a null image
  // when it could not take one.
  QImage screenshot() const {
    const fs::path shots = dir_ / "shots";
    fs::remove_all(shots);
    fs::create_directories(shots);
    const std::optional<fs::path> shooter = on_path("weston-screenshooter");
    if (!shooter) return {};
    const pid_t pid = spawn({shooter->string()}, env(), shots, dir_ / "shooter.out");
    if (pid < 0 || wait_for(pid) != 0) return {};
    for (const auto& entry : fs::directory_iterator(shots)) {
      if (entry.path().extension() == ".png") return QImage(QString::fromStdString(entry.path().string()));
    }
    return {};
  }

  // The first screenshot that `shows` holds of, within the guard; else a
  // null image.
  template <class Shows>
  QImage screenshot_once(Shows shows) const {
    for (const auto limit = std::chrono::steady_clock::now() + guard; std::chrono::steady_clock::now() < limit;) {
      QImage shot = screenshot();
      if (!shot.isNull() && shows(shot)) return shot;
      std::this_thread::sleep_for(poll_period);
    }
    return {};
  }

 private:
  explicit Weston(const fs::path& dir)
      : dir_(dir), runtime_(dir / "run"), socket_("orvo-test-" + std::to_string(::getpid())) {}
  std::vector<std::string> env() const {
    std::vector<std::string> entries{"XDG_RUNTIME_DIR=" + runtime_.string(), "WAYLAND_DISPLAY=" + socket_};
    if (const char* path = std::getenv("PATH")) entries.push_back(std::string("PATH=") + path);
    return entries;
  }

  fs::path dir_;
  fs::path runtime_;
  std::string socket_;
  pid_t pid_ = -1;
};

// The smallest rectangle that holds every pixel not of the desktop's colour.
QRect drawn_over_the_desktop(const QImage& shot) {
  QRect drawn;
  const QImage image = shot.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (line[x] != desktop_colour) drawn |= QRect(x, y, 1, 1);
    }
  }
  return drawn;
}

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
         type_step(InputId::Password, "correct horse") + type_step(InputId::PasswordAgain, "correct horse") + "click " +
         ids::sign_up + "\nclick " + ids::settings + "\n" +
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

// A Wayland session without XWayland: only WAYLAND_DISPLAY (and the
// session's XDG_RUNTIME_DIR) set, no DISPLAY, no platform asked for. The
// window opens on Qt's Wayland plugin and weston shows it whole, at its size
// (no decoration of the compositor's around a frameless window); a SIGTERM
// then ends it as a session's end would.
TEST_F(WindowSession, OpensOnWestonsHeadlessWayland) {
  auto weston = Weston::start(dir_ / "weston");
  if (!weston) {
    if (under_ci()) FAIL() << weston.error();
    GTEST_SKIP() << weston.error();
  }
  ASSERT_NO_FATAL_FAILURE(start_realm());
  // The shell paints the desktop a moment after the socket is there.
  const QImage desktop =
      (*weston)->screenshot_once([](const QImage& shot) { return drawn_over_the_desktop(shot).isNull(); });
  ASSERT_FALSE(desktop.isNull()) << "no screenshot of weston's bare desktop:\n"
                                 << read_all(dir_ / "weston" / "shooter.out") << read_all((*weston)->log());

  const fs::path mark = dir_ / "wayland" / "shown";
  const fs::path script = dir_.write_file("wayland/script", "mark " + mark.string() + "\n");
  fs::create_directories(dir_ / "wayland" / "bin");
  EnvList env = realm_env();
  env.emplace_back("XDG_RUNTIME_DIR", (*weston)->runtime_dir().string());
  env.emplace_back("WAYLAND_DISPLAY", (*weston)->socket());
  env.emplace_back("TMPDIR", dir_.path().string());
  std::future<LauncherRun> running = start("wayland", with_script(env, script));
  const std::string marked = wait_for_file(mark, running);
  const pid_t pid = marked_pid(marked);
  ASSERT_GT(pid, 0) << marked
                    << (running.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? running.get().err
                                                                                               : std::string());

  QRect drawn;
  const QImage shown = (*weston)->screenshot_once([&drawn](const QImage& shot) {
    drawn = drawn_over_the_desktop(shot);
    return drawn.size() == QSize(1000, 660);
  });
  if (const char* shots = std::getenv("ORVO_SHOTS"); shots != nullptr && !shown.isNull()) {
    shown.save(QString::fromStdString((fs::path(shots) / "wayland-window.png").string()));
  }
  EXPECT_FALSE(shown.isNull()) << "the window never showed whole: drawn over the desktop at " << drawn.x() << ","
                               << drawn.y() << ", " << drawn.width() << " x " << drawn.height();

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_EQ(running.wait_for(guard), std::future_status::ready);
  const LauncherRun run = running.get();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.count("ERROR"), 0u) << run.err;
}

// A patch whose notes are one line of 2,000,000 characters (a botched
// upload) leaves the window usable: a new account lands on Home, opens the
// settings and comes back, and a SIGTERM then ends the launcher as the close
// button would. (Laying that line out whole held the UI thread for minutes,
// and with it the pipe the signals are read from.)
TEST_F(WindowSession, NotesOfOneEndlessLineLeaveHomeAndTheSignalsLive) {
  ASSERT_NO_FATAL_FAILURE(start_realm());
  const fs::path versions = dir_ / "realm" / "patch" / "versions.json";
  std::string listed = read_all(versions);
  const std::string notes = "The first install of the development realm.";
  const std::size_t at = listed.find(notes);
  ASSERT_NE(at, std::string::npos) << listed;
  listed.replace(at, notes.size(), std::string(2'000'000, 'x'));
  std::ofstream(versions, std::ios::binary | std::ios::trunc) << listed;

  const fs::path mark = dir_ / "notes" / "back";
  const std::string script =
      "click " + std::string(ids::to_sign_up) + "\n" + type_step(InputId::SignUpAccount, "notes") +
      type_step(InputId::Email, "notes@example.invalid") + type_step(InputId::Password, "correct horse") +
      type_step(InputId::PasswordAgain, "correct horse") + "click " + ids::sign_up + "\nclick " + ids::settings +
      "\nclick " + ids::home + "\nclick " + ids::settings + "\nmark " + mark.string() + "\n";
  const fs::path script_file = dir_.write_file("notes/script", script);
  fs::create_directories(dir_ / "notes" / "bin");
  EnvList env = realm_env();
  env.emplace_back("QT_QPA_PLATFORM", "offscreen");
  std::future<LauncherRun> running = start("notes", with_script(program_env("notes", env), script_file));
  const std::string marked = wait_for_file(mark, running);
  const pid_t pid = marked_pid(marked);
  ASSERT_GT(pid, 0) << marked
                    << (running.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? running.get().err
                                                                                               : std::string());
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_EQ(running.wait_for(guard), std::future_status::ready);
  const LauncherRun run = running.get();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.has("INFO", "SIGTERM: the window closes")) << run.err;
  EXPECT_EQ(run.count("ERROR"), 0u) << run.err;
}

}  // namespace
}  // namespace orvo::app::testing
