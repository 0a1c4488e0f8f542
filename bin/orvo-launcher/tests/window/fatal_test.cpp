// The fatal path end to end: copies of the program (and of the fault probe)
// in a fresh folder D, offscreen, with the temporary folder T. Writes are
// made to fail with a folder where the file should be.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../cli/launcher_run.h"
#include "orvo/base/read_file.h"
#include "orvo/test/temp_dir.h"
#include "orvo/test/test_pki.h"

namespace orvo::app::testing {
namespace {

namespace fs = std::filesystem;

// The file's bytes; "" when it cannot be read.
std::string read_all(const fs::path& path) { return base::read_file(path).value_or(""); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The whole message of a window that cannot open, with its cause.
std::string window_failure_text(std::string_view cause) {
  return "OrvoLauncher could not open its window:\n\n" + std::string(cause) +
         "\n\nIt needs a graphical desktop session (X11 or Wayland): start it from the desktop, or set DISPLAY or "
         "WAYLAND_DISPLAY to the session it should show on.";
}

// A start in one session, and the cause its window's failure names.
struct SessionCase {
  const char* name;
  EnvList environment;
  std::string cause;
};

class FatalPath : public ::testing::Test {
 protected:
  fs::path program() const { return dir_ / "D" / "OrvoLauncher"; }
  fs::path own_log() const { return dir_ / "D" / "OrvoLauncher.log"; }
  fs::path temp_log() const { return dir_ / "T" / "OrvoLauncher.log"; }

  void SetUp() override {
    fs::create_directories(dir_ / "D");
    fs::create_directories(dir_ / "T");
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);  // Qt warns about any other mode
  }

  EnvList env(const EnvList& more = {}) const {
    EnvList all{{"QT_QPA_PLATFORM", "offscreen"},
                {"TMPDIR", (dir_ / "T").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "run").string()}};
    for (auto& [name, value] : more) {  // a name given again replaces the default
      auto same = std::ranges::find(all, name, &EnvList::value_type::first);
      if (same != all.end()) {
        same->second = value;
      } else {
        all.emplace_back(name, value);
      }
    }
    return all;
  }

  // env(more) without QT_QPA_PLATFORM: Qt chooses the platform from the
  // session's variables, as on a player's desktop.
  EnvList session_env(const EnvList& more) const {
    EnvList all = env(more);
    std::erase_if(all, [](const auto& entry) { return entry.first == "QT_QPA_PLATFORM"; });
    return all;
  }

  // Each start ends as a window that cannot open, its cause in the log file.
  void expect_window_failures(std::span<const SessionCase> cases) {
    for (const SessionCase& c : cases) {
      SCOPED_TRACE(c.name);
      fs::remove(own_log());
      expect_fatal(c.environment, "OrvoLauncher could not open its window:");
      EXPECT_EQ(read_all(own_log()), window_failure_text(c.cause) + "\n");
    }
  }

  // One fatal run: status 1 and exactly one ERROR, the message.
  LauncherRun expect_fatal(const EnvList& environment, const std::string& message) {
    LauncherRun run = run_launcher(program(), {}, environment);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.texts("ERROR", "OrvoLauncher"), std::vector<std::string>{message}) << run.err;
    EXPECT_EQ(run.count("ERROR"), 1u) << run.err;
    return run;
  }

  orvo::testing::TempDir dir_;
};

TEST_F(FatalPath, UnreadableOrInvalidConfigFile) {
  const fs::path missing = dir_ / "missing.toml";
  const fs::path invalid = dir_.write_file("invalid.toml", "[login]\nurl = 5\n");
  struct Case {
    const char* name;
    std::string path;
    std::string first_line;
  };
  const Case cases[] = {{"missing", missing.string(), "OrvoLauncher could not read " + missing.string() + ":"},
                        {"empty", "", "OrvoLauncher could not read its realm configuration:"},
                        {"a folder", dir_.path().string(), "OrvoLauncher could not read " + dir_.path().string() + ":"},
                        {"invalid", invalid.string(), "OrvoLauncher could not read " + invalid.string() + ":"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherRun probe = run_launcher(program(), {}, env({{"ORVO_CONFIG", c.path}}));
    ASSERT_EQ(probe.texts("ERROR").size(), 1u) << probe.err;
    const std::string message = probe.texts("ERROR").front();
    EXPECT_EQ(probe.status, 1);
    EXPECT_EQ(message, c.first_line) << "the text line";
  }
  // The text log holds one line per event, so the message's own lines are
  // checked in the file, which keeps them whole.
  const std::string log = read_all(own_log());
  EXPECT_EQ(log.find("OrvoLauncher could not read " + missing.string() + ":\n\n" + missing.string() +
                     ": No such file or directory\n"),
            0u)
      << log;
  // An empty value is the set-up's slip, said as one: no file named "".
  EXPECT_TRUE(contains(log,
                       "\nOrvoLauncher could not read its realm configuration:\n\n"
                       "ORVO_CONFIG is set but empty: set it to a file's path, or unset it\n"))
      << log;
  EXPECT_FALSE(contains(log, "OrvoLauncher could not read :")) << log;
  EXPECT_TRUE(contains(log, "OrvoLauncher could not read " + invalid.string() + ":\n\n")) << log;
  EXPECT_FALSE(fs::exists(temp_log()));
}

// A value that would mirror the launcher's own sentence reaches the log file
// escaped, and a long one cut.
TEST_F(FatalPath, HostileValuesReachTheLogFileEscapedAndCut) {
  const fs::path mirrored = dir_.write_file("mirrored.toml", "[login]\nurl = \"http://x\\u202E\\u0007\"\n");
  const fs::path long_value = dir_.write_file("long.toml", "[login]\nurl = \"http://" + std::string(293, 'a') + "\"\n");
  for (const fs::path& file : {mirrored, long_value}) {
    const LauncherRun run = run_launcher(program(), {}, env({{"ORVO_CONFIG", file.string()}}));
    EXPECT_EQ(run.status, 1) << run.err;
  }
  const std::string log = read_all(own_log());
  EXPECT_TRUE(contains(log, "login.url: http://x\\u{202e}\\x07 is not an https:// address")) << log;
  EXPECT_TRUE(contains(log, "login.url: http://" + std::string(112, 'a') + "\u2026 is not an https:// address")) << log;
  EXPECT_FALSE(contains(log, "\u202e"));
}

TEST_F(FatalPath, TrustFileThatIsMissingAFolderOrWithoutACertificateOrEmpty) {
  const auto pki = orvo::testing::TestPki::make();
  ASSERT_TRUE(pki) << pki.error();
  const fs::path missing = dir_ / "missing.pem";
  const fs::path folder = dir_ / "folder.pem";
  fs::create_directories(folder);
  const fs::path key_only = dir_.write_file("key.pem", pki->key_only_pem());
  struct Case {
    const char* name;
    std::string path;
    std::string first_line;
    std::string cause;
  };
  const auto read = [](const fs::path& path) { return "OrvoLauncher could not read " + path.string() + ":"; };
  const Case cases[] = {{"missing", missing.string(), read(missing), "No such file or directory"},
                        {"a folder", folder.string(), read(folder), "Is a directory"},
                        {"a key only", key_only.string(), read(key_only), "the realm's authority holds no certificate"},
                        {"empty", "", "OrvoLauncher could not read its trusted certificates:",
                         "ORVO_TRUST is set but empty: set it to a file's path, or unset it"}};
  std::string want_log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_fatal(env({{"ORVO_TRUST", c.path}}), c.first_line);
    want_log += c.first_line + "\n\n" + c.cause + "\n";
  }
  EXPECT_EQ(read_all(own_log()), want_log);
}

TEST_F(FatalPath, EachRunAppendsItsMessageBesideTheProgram) {
  const std::string path = (dir_ / "missing.toml").string();
  const std::string message = "OrvoLauncher could not read " + path + ":\n\n" + path + ": No such file or directory";
  LauncherRun first = run_launcher(program(), {}, env({{"ORVO_CONFIG", path}}));
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(read_all(own_log()), message + "\n");
  run_launcher(program(), {}, env({{"ORVO_CONFIG", path}}));
  EXPECT_EQ(read_all(own_log()), message + "\n" + message + "\n");
}

TEST_F(FatalPath, UnwritableLogFallsBackToTheTemporaryFolder) {
  const std::string path = (dir_ / "missing.toml").string();
  const std::string line = "OrvoLauncher could not read " + path + ":\n\n" + path + ": No such file or directory\n";
  fs::create_directories(own_log());  // a folder in the file's place
  EXPECT_EQ(run_launcher(program(), {}, env({{"ORVO_CONFIG", path}})).status, 1);
  EXPECT_EQ(read_all(temp_log()), line);
  EXPECT_EQ(fs::status(temp_log()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  fs::remove(temp_log());
  fs::create_directories(temp_log());  // both unwritable: nothing, status 1 all the same
  const LauncherRun run = run_launcher(program(), {}, env({{"ORVO_CONFIG", path}}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.count("ERROR"), 1u);
  EXPECT_TRUE(fs::is_empty(own_log()));
  EXPECT_TRUE(fs::is_empty(temp_log()));
}

TEST_F(FatalPath, SymlinkInTheTemporaryFolderIsNotFollowed) {
  const fs::path victim = dir_.write_file("T/victim", "precious\n");
  fs::create_symlink(victim, temp_log());
  fs::create_directories(own_log());
  EXPECT_EQ(run_launcher(program(), {}, env({{"ORVO_CONFIG", (dir_ / "m.toml").string()}})).status, 1);
  EXPECT_EQ(read_all(victim), "precious\n");
  EXPECT_TRUE(fs::is_symlink(temp_log()));
}

TEST_F(FatalPath, ErrorBoxBeforeTheApplication) {
  const std::string path = (dir_ / "missing.toml").string();
  const std::string first_line = "OrvoLauncher could not read " + path + ":";
  // A display named but a platform nobody sees: no temporary application,
  // no box, the run ends.
  const LauncherRun headless =
      run_launcher(program(), {}, env({{"ORVO_CONFIG", path}, {"DISPLAY", ":98"}, {"QT_QPA_PLATFORM", "minimal"}}));
  EXPECT_EQ(headless.status, 1) << headless.err;
  EXPECT_EQ(headless.texts("ERROR"), std::vector<std::string>{first_line}) << headless.err;

  // A display that is not there: making the box's application is a Qt
  // fatal message, a second fatal call, which exits at once with its line:
  // the box's window could not open.
  fs::remove(own_log());
  const LauncherRun broken =
      run_launcher(program(), {}, env({{"ORVO_CONFIG", path}, {"DISPLAY", ":98"}, {"QT_QPA_PLATFORM", "xcb"}}));
  EXPECT_EQ(broken.status, 1) << broken.err;
  const auto errors = broken.texts("ERROR", "OrvoLauncher");
  ASSERT_EQ(errors.size(), 2u) << broken.err;
  EXPECT_EQ(errors[0], first_line);
  EXPECT_EQ(errors[1], "OrvoLauncher could not open its window:");
  const std::string log = read_all(own_log());
  EXPECT_TRUE(log.starts_with(first_line + "\n\n")) << log;
  EXPECT_TRUE(contains(log, "\n" +
                                window_failure_text("QT_QPA_PLATFORM=\"xcb\" names a platform that could not start, "
                                                    "with DISPLAY=\":98\"") +
                                "\n"))
      << log;
}

TEST_F(FatalPath, PlatformThatCannotStart) {
  // Qt ends its start-up with a fatal message from inside the QApplication
  // constructor: the path must end there without a box (and without a crash,
  // which the runner tells apart from status 1), in the program's words,
  // naming what was tried; Qt's own text is a DEBUG line.
  EnvList no_display = session_env({{"ORVO_LOG", "debug"}});
  EnvList absent_display = no_display;
  absent_display.emplace_back("DISPLAY", ":98");
  EnvList absent_displays = absent_display;
  absent_displays.emplace_back("WAYLAND_DISPLAY", "wayland-98");
  const SessionCase cases[] = {
      {"no display and no platform named", no_display, "no DISPLAY or WAYLAND_DISPLAY is set"},
      {"xcb without a display", env({{"ORVO_LOG", "debug"}, {"QT_QPA_PLATFORM", "xcb"}}),
       "QT_QPA_PLATFORM=\"xcb\" names a platform that could not start, and no DISPLAY or WAYLAND_DISPLAY is set"},
      {"a platform Qt does not have", env({{"ORVO_LOG", "debug"}, {"QT_QPA_PLATFORM", "bogus"}, {"DISPLAY", ":98"}}),
       "QT_QPA_PLATFORM=\"bogus\" names a platform that could not start, with DISPLAY=\":98\""},
      {"a display that is not there", absent_display, "no display could be opened at DISPLAY=\":98\""},
      {"two displays that are not there", absent_displays,
       "no display could be opened at WAYLAND_DISPLAY=\"wayland-98\" or DISPLAY=\":98\""}};
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(own_log());
    const LauncherRun run = run_launcher(program(), {}, c.environment);
    EXPECT_EQ(run.status, 1) << run.err;
    const auto errors = run.texts("ERROR", "OrvoLauncher");
    ASSERT_EQ(errors.size(), 1u) << run.err;
    EXPECT_EQ(run.count("ERROR"), 1u) << run.err;
    EXPECT_EQ(errors[0], "OrvoLauncher could not open its window:");
    // The message has several lines: the log line shows the first, the file all.
    EXPECT_EQ(read_all(own_log()), window_failure_text(c.cause) + "\n");
    const auto qt_lines = run.texts("DEBUG", "qt");
    EXPECT_TRUE(std::ranges::any_of(qt_lines, [](const std::string& line) {
      return line.starts_with("This application failed to start because no Qt platform plugin could be initialized.");
    })) << run.err;
  }
}

// A Wayland session on a machine without Qt's Wayland plugin (the program's
// own qt.conf points Qt at a plugin folder that holds none): the player is
// told what to install, in place of a display that could not be opened.
TEST_F(FatalPath, WaylandWithoutItsPlugin) {
  fs::create_directories(dir_ / "D" / "no-plugins");
  dir_.write_file("D/qt.conf", "[Paths]\nPlugins = " + (dir_ / "D" / "no-plugins").string() + "\n");
  const std::string missing =
      "Qt's Wayland platform plugin is not installed: install qt6-wayland, or start the launcher under X11";
  EnvList wayland = session_env({{"WAYLAND_DISPLAY", "wayland-98"}});
  EnvList beside_x = wayland;
  beside_x.emplace_back("DISPLAY", ":98");
  const SessionCase cases[] = {
      {"a Wayland display", wayland, missing},
      {"Wayland asked for", env({{"WAYLAND_DISPLAY", "wayland-98"}, {"QT_QPA_PLATFORM", "wayland"}}), missing},
      {"an X display that is not there either", beside_x,
       missing + " (no display could be opened at DISPLAY=\":98\")"}};
  expect_window_failures(cases);
}

// A platform that starts without a screen (here the offscreen one, told of
// none): nothing to centre the window on, which is the window's fatal end,
// never a crash.
TEST_F(FatalPath, PlatformWithoutAScreen) {
  const fs::path no_screens = dir_.write_file("no-screens.json", R"({"screens": []})");
  const std::string platform = "offscreen:configfile=" + no_screens.string();
  const SessionCase cases[] = {{"no display named", env({{"QT_QPA_PLATFORM", platform}}),
                                "the \"offscreen\" platform found no screen, and no DISPLAY or WAYLAND_DISPLAY is set"},
                               {"a display named", env({{"QT_QPA_PLATFORM", platform}, {"DISPLAY", ":98"}}),
                                "the \"offscreen\" platform found no screen, with DISPLAY=\":98\""}};
  expect_window_failures(cases);
}

TEST_F(FatalPath, WindowModuleThatCannotBeWritten) {
  // A file size limit of 64 KiB, its signal ignored: the module's bytes do
  // not fit in their in-memory file (the write fails), the log line does.
  fs::copy_file(built_launcher(), program());
  const LauncherRun run = run_program("/bin/sh", dir_ / "D" / "sh",
                                      {"-c", "trap '' XFSZ; ulimit -f 128; exec \"$0\"", program().string()}, env());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.texts("ERROR", "OrvoLauncher"), std::vector<std::string>{"OrvoLauncher could not load its window:"})
      << run.err;
  EXPECT_EQ(run.count("ERROR"), 1u) << run.err;
  EXPECT_EQ(read_all(own_log()),
            "OrvoLauncher could not load its window:\n\nthe window module could not be written: File too large\n");
}

// The dynamic loader's line for the window module: opened as
// /proc/<the program's own number>/fd/N, a name under which a debugger or a
// profiler in another process reads the same file.
bool loads_the_module_by_its_number(const std::string& loader_lines) {
  static const std::regex line(R"((\d+):\s+file=/proc/(\d+)/fd/\d+ \[0\];\s+dynamically loaded by )");
  std::smatch found;
  return std::regex_search(loader_lines, found, line) && found[1] == found[2];
}

TEST_F(FatalPath, OnlyTheWindowLoadsQt) {
  // The dynamic loader names every library it loads: the command line loads
  // none of Qt; the window loads it with the module from its in-memory file.
  const std::string config = (dir_ / "missing.toml").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    EnvList environment;
    bool window;
    int status;
  };
  const Case cases[] = {{"the usage", {"--help"}, env({{"LD_DEBUG", "files"}}), false, 0},
                        {"a command line that is wrong",
                         {"--client", (dir_ / "C").string(), "frob"},
                         env({{"LD_DEBUG", "files"}}),
                         false,
                         2},
                        {"the window", {}, env({{"LD_DEBUG", "files"}, {"ORVO_CONFIG", config}}), true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherRun run = run_launcher(program(), c.args, c.environment);
    EXPECT_TRUE(contains(run.err, "file=libcurl.so")) << run.err;  // the loader's names are there
    EXPECT_EQ(contains(run.err, "file=libQt6Core.so"), c.window) << run.err;
    EXPECT_EQ(contains(run.err, "file=libQt6Widgets.so"), c.window) << run.err;
    EXPECT_EQ(loads_the_module_by_its_number(run.err), c.window) << run.err;
    EXPECT_EQ(run.status, c.status) << run.err;
  }
}

// The fault probe: the fault handler in a QApplication, one fault each.
class Faults : public FatalPath {
 protected:
  LauncherRun probe(const std::string& mode) {
    return run_program(ORVO_FATAL_PROBE, dir_ / "D" / "orvo_fatal_probe", {mode}, env());
  }
};

TEST_F(Faults, EveryThreadAndQtFatalEndInTheFatalPath) {
  struct Case {
    const char* mode;
    const char* kind;
  };
  const Case cases[] = {{"pool", "(uncaught exception on thread "},
                        {"jthread", "(uncaught exception on thread "},
                        {"ui", "(uncaught exception on thread "},
                        {"qfatal", "(Qt default on thread "}};
  std::size_t entries = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const LauncherRun run = probe(c.mode);
    EXPECT_EQ(run.status, 1) << run.err;
    const auto errors = run.texts("ERROR", "OrvoLauncher");
    ASSERT_EQ(errors.size(), 1u) << run.err;
    EXPECT_EQ(run.count("ERROR"), 1u) << run.err;
    EXPECT_TRUE(errors[0].starts_with(std::string("OrvoLauncher stopped: boom ") + c.kind)) << errors[0];
    EXPECT_TRUE(errors[0].ends_with("\")")) << errors[0];
    ++entries;
    std::istringstream log(read_all(dir_ / "D" / "OrvoLauncher.log"));
    std::size_t lines = 0;
    for (std::string line; std::getline(log, line);) ++lines;
    EXPECT_EQ(lines, entries);
  }
}

TEST_F(Faults, UiThreadIsNamedAsTheMainThread) {
  const LauncherRun run = probe("ui");
  ASSERT_EQ(run.texts("ERROR").size(), 1u) << run.err;
  EXPECT_TRUE(contains(run.texts("ERROR")[0], "\"orvo_fatal_prob\")")) << run.texts("ERROR")[0];
}

TEST_F(Faults, QtMessagesBecomeLogEvents) {
  const LauncherRun warning = probe("qwarning");
  EXPECT_EQ(warning.status, 0) << warning.err;
  EXPECT_EQ(warning.texts("WARN", "qt.test"), std::vector<std::string>{"a warning of the probe"}) << warning.err;
  EXPECT_EQ(warning.count("ERROR"), 0u);

  const LauncherRun debug = probe("qdebug");
  EXPECT_EQ(debug.status, 0) << debug.err;
  EXPECT_EQ(debug.lines.size(), 0u) << debug.err;  // dropped at "info"
  EXPECT_FALSE(contains(debug.err, "a debug line of the probe")) << debug.err;
}

}  // namespace
}  // namespace orvo::app::testing
