/*
 * Checks start_game, which turns a validated configuration and a StartRequest into a running game.
 * It writes orvo.toml, an optional certificate and optional video settings into the install,
 * builds the game's environment and command line, and starts the exe in Binaries, either directly
 * or through a runner. The StartGame fixture writes a fake game into a temporary install. Its
 * run() starts that game, waits for it and returns the lines the game reported, deleting
 * game-run.txt so the next run starts clean. Helpers that start_game relies on, among them
 * game_environment, usable_display_mode, has_personal_option, reservation_name and spawn_process,
 * are checked directly.
 */
#include "orvo/launcher/start/start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "orvo/base/read_file.h"
#include "orvo/config/launcher_toml.h"
#include "orvo/launcher/program_path/program_path.h"
#include "orvo/launcher/start/process.h"
#include "orvo/test/fake_game.h"
#include "orvo/test/log_capture.h"
#include "orvo/test/planted.h"
#include "orvo/test/read_only_view.h"
#include "orvo/test/temp_dir.h"

namespace fs = std::filesystem;
using namespace orvo::launcher;
using orvo::log::Level;
using orvo::testing::fake_game_report;
using orvo::testing::LogCapture;
using orvo::testing::report_values;
using orvo::testing::TempDir;
using Strings = std::vector<std::string>;

namespace {

constexpr std::string_view start_target = "orvo_launcher::start";
constexpr std::string_view config_text =
    "[login]\n"
    "url = \"https://login.example.org:8444/enter/here\"\n"
    "realm_list = \"http://realms.example.org/list\"\n";
// The single argument the game gets for config_text and request(). The login part is the URL's
// host without its scheme, port or path, the reservation name comes from request(), and the realm
// list is passed as given.
constexpr std::string_view expected_url =
    "DOD_Odevozuv?game=vazavo.vxacgame?login=login.example.org?rsvname=!3!Ann_Lee"
    "?realmurl=http://realms.example.org/list";
constexpr std::string_view options_path = "VAZavo/Config/VXPersonalOptions.ini";
// In a /proc status signal mask, signal n is bit n-1. SIGPIPE is 13 on Linux, so the bit is
// 0x1000, as in the sample line in sig_ign_mask.
constexpr std::uint64_t sigpipe_bit = 1U << (SIGPIPE - 1);

// The read error is dropped, so a missing or unreadable file compares unequal to any expected
// text.
std::optional<std::string> contents(const fs::path& path) {
  auto bytes = orvo::base::read_file(path);
  if (!bytes) return std::nullopt;
  return *bytes;
}

orvo::config::ValidConfig test_config() {
  auto config = orvo::config::parse_config(config_text);
  // Without a valid configuration the fixture cannot be built, so the failure is recorded and the
  // program aborted.
  if (!config) {
    ADD_FAILURE() << "test configuration refused";
    std::abort();
  }
  return *config;
}

// The hexadecimal mask follows the tab, so it is parsed from there in base 16.
std::uint64_t sig_ign_mask(const std::string& line) {
  // "SigIgn:\t0000000000001000"
  return std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
}

// This process's own SigIgn line, or an empty string if there is none.
std::string own_sig_ign() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("SigIgn:")) return line;
  return {};
}

class StartGame : public ::testing::Test {
 protected:
  // The configuration is parsed before the body runs. exe is where the fake game was written, to
  // be compared with the $0 the game reports.
  StartGame() : config(test_config()) { exe = orvo::testing::write_fake_game(dir.path()); }

  // The reservation name here is the one expected_url contains.
  StartRequest request() const {
    StartRequest r;
    r.reservation_name = "!3!Ann_Lee";
    return r;
  }

  // Starts, waits, and gives the game's report.
  Strings run(StartRequest r, std::optional<DisplayMode> mode = std::nullopt,
              std::optional<Strings> inherited = std::nullopt, fs::path folder = {}) {
    // An empty folder means the fixture's install; tests pass a relative spelling of it in its
    // place.
    if (folder.empty()) folder = dir.path();
    // When given, the inherited list replaces this process's environment as the game's starting
    // point.
    const Strings env = inherited ? *inherited : inherited_environment();
    auto game = start_game(folder, config, std::move(r), mode, env);
    if (!game) {
      ADD_FAILURE() << describe_launcher_error(game.error());
      return {};
    }
    // Every run here must start a process and see it exit with 0; a refused start records a
    // failure and gives an empty report.
    EXPECT_GT(game->id(), 0);
    auto code = game->wait();
    EXPECT_EQ(code, 0);
    // The report is read from dir even when the game was started through a relative path, since
    // both name the same install.
    auto report = fake_game_report(dir.path());
    // Deleted so that the next run in the same test reads only its own lines.
    fs::remove(dir / "game-run.txt");
    return report;
  }

  // For tests that expect the start to fail and inspect the error, without waiting for a game.
  Result<RunningGame> start(StartRequest r, std::optional<DisplayMode> mode = std::nullopt) {
    return start_game(dir.path(), config, std::move(r), mode, inherited_environment());
  }

  TempDir dir;
  orvo::config::ValidConfig config;
  fs::path exe;
  // Captures log records from the fixture's construction on; tests compare counts and messages by
  // target.
  LogCapture log;
};

// With no runner, the exe is started by its absolute path with the URL as its only argument, in
// Binaries as the working folder. ORVO_SESSION is unset because the request has no session, and
// nothing is logged.
TEST_F(StartGame, WithoutRunnerStartsTheExeInBinariesWithTheUrl) {
  const auto report = run(request());
  EXPECT_EQ(report_values(report, "$0"), Strings{exe.string()});
  EXPECT_EQ(report_values(report, "arg"), Strings{std::string(expected_url)});
  EXPECT_EQ(report_values(report, "pwd"), Strings{(dir / "Binaries").string()});
  EXPECT_EQ(report_values(report, "session"), Strings{"unset"});
  EXPECT_EQ(log.size(), 0U);
}

// The runner gets its own extra words, then the exe's bare name "Orvo.exe", found through the
// working folder Binaries, then the URL and the request's arguments. The game itself sees only the
// URL and the arguments.
TEST_F(StartGame, RunnerGetsItsWordsTheBareExeTheUrlAndTheArguments) {
  const fs::path runner = dir / "tools" / "fake-runner";
  orvo::testing::write_fake_runner(runner);
  auto r = request();
  r.runner = {runner.string(), "-x"};
  r.arguments = {"-log"};
  const auto report = run(std::move(r));
  EXPECT_EQ(report_values(report, "runner-arg"), (Strings{"-x", "Orvo.exe", std::string(expected_url), "-log"}));
  EXPECT_EQ(report_values(report, "runner-pwd"), Strings{(dir / "Binaries").string()});
  EXPECT_EQ(report_values(report, "arg"), (Strings{std::string(expected_url), "-log"}));
}

// A runner named without a slash is looked up on PATH. sh then runs "Orvo.exe" from Binaries, and
// arguments pass unchanged, spaces and empty string included.
TEST_F(StartGame, RunnerNameIsFoundOnThePathAndTheExeThroughTheWorkingFolder) {
  auto r = request();
  r.runner = {"sh"};
  r.arguments = {"two words", ""};
  const auto report = run(std::move(r));
  EXPECT_EQ(report_values(report, "$0"), Strings{"Orvo.exe"});
  EXPECT_EQ(report_values(report, "arg"), (Strings{std::string(expected_url), "two words", ""}));
}

// Session precedence: the session field beats an ORVO_SESSION pair, the pair beats the inherited
// value, and the inherited value stays only when neither is given. ORVO_PASSWORD and ORVO_2FA_CODE
// never reach the game in any case.
TEST_F(StartGame, SessionIsSetLastAndSecretsAreNotInherited) {
  Strings inherited = inherited_environment();
  inherited.push_back("ORVO_PASSWORD=hunter2");
  inherited.push_back("ORVO_2FA_CODE=123456");
  inherited.push_back("ORVO_SESSION=inherited");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::optional<std::string> session;
    std::string seen;
  };
  const Case cases[] = {
      {"pair and session", {{"ORVO_SESSION", "from-pair"}}, "token-1", "token-1"},
      {"pair only", {{"ORVO_SESSION", "from-pair"}}, std::nullopt, "from-pair"},
      {"session only", {}, "token-2", "token-2"},
      {"neither", {}, std::nullopt, "inherited"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = request();
    r.environment = c.pairs;
    r.session = c.session;
    const auto report = run(std::move(r), std::nullopt, inherited);
    EXPECT_EQ(report_values(report, "session"), Strings{c.seen});
    EXPECT_EQ(report_values(report, "password"), Strings{"unset"});
    EXPECT_EQ(report_values(report, "code"), Strings{"unset"});
  }
}

TEST(GameEnvironment, DropsSecretsThenReplacesByNameInOrder) {
  const Strings inherited = {"PATH=/bin", "ORVO_PASSWORD=x", "A=1", "ORVO_2FA_CODE=2", "A=dup", "ORVO_PASSWORDS=kept"};
  const std::vector<std::pair<std::string, std::string>> pairs = {{"A", "2"}, {"B", "3"}, {"B", "4"}};
  // Trace: the secrets are dropped by exact name, so ORVO_PASSWORDS stays. The first A keeps its
  // place with the new value 2, and the later A=dup is dropped. B is not inherited, so it is
  // appended, and the last of its pairs, 4, wins. ORVO_SESSION comes last.
  EXPECT_EQ(game_environment(inherited, pairs, std::string("tok")),
            (Strings{"PATH=/bin", "A=2", "ORVO_PASSWORDS=kept", "B=4", "ORVO_SESSION=tok"}));
}

TEST_F(StartGame, GameGetsNoStrayDescriptorAndDefaultSignals) {
  // A precondition: without SIGPIPE ignored here, the final check could not tell a reset from an
  // inherited default.
  ASSERT_NE(sig_ign_mask(own_sig_ign()) & sigpipe_bit, 0U) << "the test main ignores SIGPIPE";
  // A descriptor without O_CLOEXEC survives exec unless the start closes it. It is moved to the
  // probe number, which the game reports as "fd57".
  const int fd = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, orvo::testing::fake_game_probe_fd), orvo::testing::fake_game_probe_fd);
  ::close(fd);
  const auto report = run(request());
  ::close(orvo::testing::fake_game_probe_fd);
  EXPECT_EQ(report_values(report, "fd57"), Strings{"closed"});
  std::string sig_ign;
  for (const auto& line : report)
    if (line.starts_with("SigIgn:")) sig_ign = line;
  ASSERT_FALSE(sig_ign.empty());
  // Ignored signals carry across exec, so the game starts with SIGPIPE at its default only if the
  // start resets it.
  EXPECT_EQ(sig_ign_mask(sig_ign) & sigpipe_bit, 0U) << sig_ign;
}

TEST_F(StartGame, RelativeInstallFolderIsTakenFromTheLaunchersFolder) {
  // A path relative to the current folder, resolved by start_game into an absolute exe path for
  // $0.
  const fs::path relative = fs::relative(dir.path(), fs::current_path());
  ASSERT_TRUE(relative.is_relative());
  const auto report = run(request(), std::nullopt, std::nullopt, relative);
  const auto ran = report_values(report, "$0");
  ASSERT_EQ(ran.size(), 1U);
  EXPECT_TRUE(fs::path(ran[0]).is_absolute()) << ran[0];
  // equivalent compares the file itself, not the spelling of its path.
  EXPECT_TRUE(fs::equivalent(ran[0], exe)) << ran[0];
  EXPECT_EQ(report_values(report, "pwd"), Strings{(dir / "Binaries").string()});
}

// A missing exe and a folder in its place are both NotAClient, found before anything is written.
// No orvo.toml, certificate or video settings appear, though a certificate and a display mode were
// both requested.
TEST_F(StartGame, ExeThatIsAFolderOrMissingIsNotAClientWithNothingWritten) {
  fs::remove(exe);
  for (bool folder : {false, true}) {
    if (folder) fs::create_directories(exe / "inside");
    auto r = request();
    r.certificate = "PEM";
    auto game = start(std::move(r), DisplayMode{2560, 1440, 144});
    ASSERT_FALSE(game);
    const auto* not_client = std::get_if<LauncherError::NotAClient>(&game.error());
    ASSERT_NE(not_client, nullptr) << describe_launcher_error(game.error());
    EXPECT_EQ(not_client->folder, dir.path());
    EXPECT_FALSE(fs::exists(dir / "Binaries" / "orvo.toml"));
    EXPECT_FALSE(fs::exists(dir / "Binaries" / "trusted"));
    EXPECT_FALSE(fs::exists(dir / options_path));
  }
}

TEST_F(StartGame, ProgramsThatCannotStartAreIoWithTheSystemsTextOnly) {
  struct Case {
    const char* name;
    Strings runner;
    std::string text;
  };
  const Case cases[] = {
      {"a Windows program started directly", {}, "Exec format error"},
      {"a runner path that does not exist", {(dir / "no-runner").string()}, "No such file or directory"},
      {"a runner name not on the path", {"orvo-no-such-runner-h12"}, "No such file or directory"},
  };
  // Bytes the system cannot execute, made executable, so the exec itself fails. In the runner
  // cases the runner fails first and the exe is never reached.
  dir.write_file("Binaries/Orvo.exe", std::string("MZ\x90\0\3\0\0\0PE\0\0", 12));
  fs::permissions(exe, fs::perms(0755));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = request();
    r.runner = c.runner;
    auto game = start(std::move(r));
    ASSERT_FALSE(game);
    const auto* io = std::get_if<LauncherError::Io>(&game.error());
    ASSERT_NE(io, nullptr) << describe_launcher_error(game.error());
    // The text is the system's message alone, with no path or other words added.
    EXPECT_EQ(io->error.text, c.text);
  }
}

// Trace: without a certificate no trusted folder is made. The first certificate is written, and
// the second, with a NUL byte, replaces it byte for byte. A later start without one keeps the
// second.
TEST_F(StartGame, CertificateIsWrittenOnlyWhenGiven) {
  const fs::path crt = dir / "Binaries" / "trusted" / "trusted.crt";
  run(request());
  EXPECT_FALSE(fs::exists(dir / "Binaries" / "trusted"));

  auto first = request();
  first.certificate = "-----BEGIN CERTIFICATE-----\nfirst\n";
  run(std::move(first));
  EXPECT_EQ(contents(crt), "-----BEGIN CERTIFICATE-----\nfirst\n");

  auto second = request();
  second.certificate = std::string("second\0bytes", 12);
  run(std::move(second));
  EXPECT_EQ(contents(crt), std::string("second\0bytes", 12));

  run(request());
  EXPECT_EQ(contents(crt), std::string("second\0bytes", 12));
  // Only trusted.crt is in the folder, so no side file of the writes is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Binaries" / "trusted"), fs::directory_iterator()), 1);
}

TEST_F(StartGame, OrvoTomlIsTheHeaderAndTheClientsSubset) {
  // The old content is longer than what replaces it, so any leftover tail from an untruncated
  // write would make the equality below fail.
  dir.write_file("Binaries/orvo.toml",
                 "an older realm, longer than the new text will be ..................."
                 "........................................................................"
                 "........................................................................"
                 "........................................................................"
                 "........................................................................");
  run(request());
  const auto text = contents(dir / "Binaries" / "orvo.toml");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "# The realm this install plays on: written by the launcher before each start.\n" +
                       orvo::config::render_launcher_toml(config));
  EXPECT_TRUE(text->find("\n# The realm as its clients see it") != std::string::npos);
}

// The player's sentence names the file and says what is wrong with it (the
// bare "{path}: Is a directory" once was all the window showed).
TEST_F(StartGame, FilesThatCannotBeWrittenAreFileErrorsNamingThemAndNothingStarts) {
  // Each case blocks one file. The start then fails with a File error naming exactly that path,
  // the description is the path, ": " and the system's words, and the friendly message says what
  // is wrong. No game ran.
  struct Case {
    const char* name;
    fs::path blocker;  // a non-empty folder where a file must go, or a file where a folder must
    bool file;
    fs::path named;
    std::string words;
  };
  const fs::path bin = dir / "Binaries";
  const Case cases[] = {
      {"orvo.toml a folder", bin / "orvo.toml", false, bin / "orvo.toml", "it is a folder, not a file"},
      {"trusted a file", bin / "trusted", true, bin / "trusted", "it is a file, not a folder"},
      {"trusted.crt a folder", bin / "trusted" / "trusted.crt", false, bin / "trusted" / "trusted.crt",
       "it is a folder, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file) {
      dir.write_file(fs::relative(c.blocker, dir.path()), "a file");
    } else {
      fs::create_directories(c.blocker / "inside");
    }
    auto r = request();
    r.certificate = "PEM";
    auto game = start(std::move(r));
    ASSERT_FALSE(game);
    const auto* file = std::get_if<LauncherError::File>(&game.error());
    ASSERT_NE(file, nullptr) << describe_launcher_error(game.error());
    EXPECT_EQ(file->path, c.named);
    const std::string text = describe_launcher_error(game.error());
    EXPECT_TRUE(text.starts_with(c.named.string() + ": ")) << text;
    EXPECT_GT(text.size(), c.named.string().size() + 2);
    // The system's error code is kept, so the kind of failure is not lost in the message.
    EXPECT_TRUE(file->source.code) << text;
    EXPECT_EQ(friendly_message(game.error()),
              "A file could not be written: " + c.named.string() + " (" + c.words + ").");
    EXPECT_FALSE(fs::exists(dir / "game-run.txt"));
    // Cleared so that the next case meets only its own blocker.
    fs::remove_all(c.blocker);
  }
}

// True when no read-only view can be made here: the test then skips, and
// fails under CI, whose machine must run it.
bool no_read_only_view(const std::expected<std::string, std::string>& seen) {
  // False when the view worked or failed for another reason; that case is left to the assertions
  // that follow.
  if (seen || !seen.error().starts_with("no read-only view: ")) return false;
  if (const char* ci = std::getenv("CI"); ci != nullptr && std::string_view(ci) == "true")
    ADD_FAILURE() << seen.error();
  return true;
}

// An install on a read-only disk (or one its user may only read): the
// start says what to do, naming what it could not write, instead of the
// system's "Read-only file system" after a path. Without a lock file yet the
// game lock cannot be made in Binaries; with one (the install played before)
// orvo.toml cannot be written.
TEST_F(StartGame, AReadOnlyInstallIsRefusedWithAdvice) {
  const fs::path bin = dir / "Binaries";
  // Never played: there is no lock file yet, so the lock cannot be made and Binaries is named.
  // Played before: the first run leaves a lock file, so the first write refused is orvo.toml.
  for (const bool played_before : {false, true}) {
    SCOPED_TRACE(played_before ? "played before" : "never played");
    if (played_before) run(request());
    const fs::path named = played_before ? bin / "orvo.toml" : bin;
    // The lambda runs while dir is seen read-only and reports either "started" or the friendly
    // message; seen holds that text or why no view could be made.
    auto seen = orvo::testing::in_read_only_view(dir.path(), [&] {
      auto game = start(request());
      if (game) return std::string("started");
      return friendly_message(game.error());
    });
    if (no_read_only_view(seen)) GTEST_SKIP() << seen.error();
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(*seen, named.string() + " is on a read-only disk. Choose another install location in Settings.");
  }
}

// Links planted at the side files of what is written for the game (and at
// the files themselves): nothing outside the install is written, and each
// file ends a regular file of its own.
TEST_F(StartGame, NeverWritesThroughLinksPlantedAtTheGamesFiles) {
  const fs::path bin = dir / "Binaries";
  const fs::path written[] = {bin / "orvo.toml", bin / "trusted" / "trusted.crt",
                              dir / "VAZavo" / "Config" / "VXPersonalOptions.ini"};
  for (const bool at_side : {true, false}) {
    SCOPED_TRACE(at_side ? "links at the side files" : "links at the files");
    TempDir outside_dir;
    std::vector<fs::path> victims;
    for (const fs::path& file : written) {
      // The file and its side name are both cleared so that only this round's links are in place.
      fs::remove(file);
      fs::remove(fs::path(file.string() + ".new.0123456789abcdef"));
      const fs::path victim = outside_dir.write_file(file.filename().string(), "outside bytes");
      victims.push_back(victim);
      // At a side file's name, one of the kind a write makes beside its file.
      const fs::path at = at_side ? fs::path(file.string() + ".new.0123456789abcdef") : file;
      // A link at either name points to a victim file outside the install.
      ASSERT_TRUE(orvo::testing::plant(orvo::testing::Planted::Link, at, victim));
    }
    auto r = request();
    r.certificate = "PEM";
    // The video settings read a link at the file through it (its options are
    // the player's, wherever they are) but replace only the link.
    run(std::move(r), DisplayMode{1920, 1080, 60});
    for (std::size_t i = 0; i < victims.size(); ++i) {
      SCOPED_TRACE(written[i].string());
      // The outside file keeps its bytes and gains no execute bit, and the install's file is a
      // regular file of its own.
      EXPECT_EQ(contents(victims[i]), "outside bytes");
      EXPECT_FALSE(orvo::testing::is_executable(victims[i]));
      EXPECT_TRUE(orvo::testing::is_plain_regular_file(written[i]));
      // A link at a side file's name is nobody's side file: left as it is.
      EXPECT_EQ(fs::is_symlink(fs::path(written[i].string() + ".new.0123456789abcdef")), at_side);
    }
    // The certificate bytes land in the install's own file, not in the victim.
    EXPECT_EQ(contents(bin / "trusted" / "trusted.crt"), "PEM");
  }
}

class VideoSettings : public StartGame {
 protected:
  // Where the game's personal options live inside the install.
  fs::path options() const { return dir / options_path; }
};

TEST_F(VideoSettings, UsableModeIsWrittenOnceAndLogged) {
  // Trace: 2560x1440 at 144 Hz gives entry 89 with value 5900800 and entry 90 with value 144. The
  // lines end in CRLF, with a blank line at the end, and one info message is logged.
  run(request(), DisplayMode{2560, 1440, 144});
  EXPECT_EQ(contents(options()),
            "[VAZavo.VXPersonalOptions]\r\n"
            "PersonalOptions=(optionID=89,Value=5900800.000000)\r\n"
            "PersonalOptions=(optionID=90,Value=144.000000)\r\n\r\n");
  EXPECT_EQ(log.messages(Level::Info, start_target), Strings{"video settings: 2560x1440 at 144 Hz, the screen's own"});

  // The next start finds entry 89 and leaves the file alone, silently.
  log.clear();
  const auto before = contents(options());
  // A different mode changes nothing, because entry 89 already exists.
  run(request(), DisplayMode{1920, 1080, 60});
  EXPECT_EQ(contents(options()), before);
  EXPECT_EQ(log.size(), 0U);
}

TEST_F(VideoSettings, ModesOutsideTheLimitsAreSkippedSilently) {
  // Widths 640 and 799 are under 800, and heights 0 and 4096 fall outside 1 to 4095. None is
  // written, not even the VAZavo folder, and no mode at all writes nothing either.
  for (DisplayMode mode :
       {DisplayMode{640, 480, 60}, DisplayMode{2560, 0, 60}, DisplayMode{2560, 4096, 60}, DisplayMode{799, 600, 60}}) {
    SCOPED_TRACE(mode.width);
    run(request(), mode);
    EXPECT_FALSE(fs::exists(options()));
    EXPECT_FALSE(fs::exists(dir / "VAZavo"));
  }
  run(request(), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "VAZavo"));
  EXPECT_EQ(log.size(), 0U);
}

TEST(UsableDisplayMode, LimitsAndDefaultRefresh) {
  // A refresh below 2 becomes 0, while 2 is kept. A height of 4095 is still usable, and width has
  // no upper limit, as UINT32_MAX shows.
  EXPECT_EQ(usable_display_mode(DisplayMode{800, 1, 1}), (DisplayMode{800, 1, 0}));
  EXPECT_EQ(usable_display_mode(DisplayMode{800, 4095, 2}), (DisplayMode{800, 4095, 2}));
  EXPECT_EQ(usable_display_mode(DisplayMode{UINT32_MAX, 600, 0}), (DisplayMode{UINT32_MAX, 600, 0}));
  EXPECT_EQ(usable_display_mode(std::nullopt), std::nullopt);
}

TEST_F(VideoSettings, RefreshBelowTwoWritesOnlyTheScreenSize) {
  // With refresh 1 turned into 0, only entry 89 is written, and the log says 0 Hz.
  run(request(), DisplayMode{1920, 1080, 1});
  EXPECT_EQ(contents(options()),
            "[VAZavo.VXPersonalOptions]\r\nPersonalOptions=(optionID=89,Value=4425600.000000)\r\n\r\n");
  EXPECT_EQ(log.messages(Level::Info, start_target), Strings{"video settings: 1920x1080 at 0 Hz, the screen's own"});
}

TEST_F(VideoSettings, ExistingFileTable) {
  struct Case {
    const char* name;
    std::string before;
    std::optional<std::string> after;  // none: unchanged
  };
  // An entry 89 written with spaces counts as present. A last line without a break gets a CRLF
  // before the new lines, and an existing entry 90 is not written again. Trailing blank lines are
  // trimmed before the entries are appended. A file of only line breaks gets the section header,
  // but a file with content and no header gets none.
  const Case cases[] = {
      {"entry 89 written with spaces",
       "[VAZavo.VXPersonalOptions]\r\nPersonalOptions = (optionID = 89, Value = 1.000000)\r\n", std::nullopt},
      {"entry 90 only", "[VAZavo.VXPersonalOptions]\r\nPersonalOptions=(optionID=90,Value=75.000000)",
       "[VAZavo.VXPersonalOptions]\r\nPersonalOptions=(optionID=90,Value=75.000000)\r\n"
       "PersonalOptions=(optionID=89,Value=5900800.000000)\r\n\r\n"},
      {"trailing blank lines", "[VAZavo.VXPersonalOptions]\nPersonalOptions=(optionID=12,Value=1.000000)\r\n\r\n\n\r\n",
       "[VAZavo.VXPersonalOptions]\nPersonalOptions=(optionID=12,Value=1.000000)\r\n"
       "PersonalOptions=(optionID=89,Value=5900800.000000)\r\n"
       "PersonalOptions=(optionID=90,Value=144.000000)\r\n\r\n"},
      {"only line breaks", "\r\n\r\n",
       "[VAZavo.VXPersonalOptions]\r\nPersonalOptions=(optionID=89,Value=5900800.000000)\r\n"
       "PersonalOptions=(optionID=90,Value=144.000000)\r\n\r\n"},
      {"entry 890 is not 89", "PersonalOptions=(optionID=890,Value=1.000000)",
       "PersonalOptions=(optionID=890,Value=1.000000)\r\nPersonalOptions=(optionID=89,Value=5900800.000000)\r\n"
       "PersonalOptions=(optionID=90,Value=144.000000)\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write_file(options_path, c.before);
    log.clear();
    run(request(), DisplayMode{2560, 1440, 144});
    EXPECT_EQ(contents(options()), c.after.value_or(c.before));
    // Exactly one log line for each file that changed, and none for one left alone.
    EXPECT_EQ(log.size(), c.after ? 1U : 0U);
  }
}

TEST_F(VideoSettings, FileThatIsNotUtf8IsLeftAloneWithAWarning) {
  // UTF-16 bytes with their byte-order mark, which are not UTF-8 text.
  const std::string utf16 = std::string("\xff\xfe[\0V\0\r\0\n\0", 10);
  dir.write_file(options_path, utf16);
  const auto report = run(request(), DisplayMode{2560, 1440, 144});
  // The video settings failing does not stop the start: the game still ran and reported.
  EXPECT_FALSE(report.empty());
  EXPECT_EQ(contents(options()), utf16);
  EXPECT_EQ(log.messages(Level::Warn, start_target),
            Strings{"video settings not written: " + options().string() + ": not UTF-8 text"});
  auto direct = write_video_settings(dir.path(), DisplayMode{2560, 1440, 144});
  ASSERT_FALSE(direct);
  const auto* io = std::get_if<LauncherError::Io>(&direct.error());
  ASSERT_NE(io, nullptr);
  // illegal_byte_sequence marks this refusal apart from a plain write failure.
  EXPECT_EQ(io->error.code, std::errc::illegal_byte_sequence);
}

TEST_F(VideoSettings, UnwritableOptionsWarnAndTheGameStillStarts) {
  // A file where the Config folder must be, then a folder in place of the options file; the second
  // blocker is made by writing a file inside it.
  for (const char* blocker : {"VAZavo/Config", "VAZavo/Config/VXPersonalOptions.ini/inside"}) {
    SCOPED_TRACE(blocker);
    fs::remove_all(dir / "VAZavo");
    dir.write_file(blocker, "not what the game expects");
    log.clear();
    const auto report = run(request(), DisplayMode{2560, 1440, 144});
    EXPECT_EQ(report_values(report, "arg"), Strings{std::string(expected_url)});
    const auto warnings = log.messages(Level::Warn, start_target);
    ASSERT_EQ(warnings.size(), 1U);
    // Both warnings begin with the Config path; in the second case the options file beneath it is
    // named.
    EXPECT_TRUE(warnings[0].starts_with("video settings not written: " + (dir / "VAZavo" / "Config").string()))
        << warnings[0];
  }
}

TEST(HasPersonalOption, MatchesWholeIdsWithSpacesRemoved) {
  struct Case {
    std::string_view text;
    std::uint32_t id;
    bool found;
  };
  // Only spaces are removed inside the ID, so a tab, CR or line break breaks the match. The number
  // must be followed by a comma and match whole, so 890 is not 89. A later line can still match,
  // as with 90.
  const Case cases[] = {
      {"PersonalOptions=(optionID=89,Value=1.000000)", 89, true},
      {"x\r\nPersonalOptions = (optionID = 8 9 , Value = 1)\r\n", 89, true},
      {"PersonalOptions=(optionID=890,Value=1.000000)", 89, false},
      {"PersonalOptions=(optionID=\t89,Value=1.000000)", 89, false},
      {"PersonalOptions=(optionID=89\r,Value=1)", 89, false},
      {"(optionID=9,", 9, true},
      {"", 89, false},
      {"(optionID=90,\n(optionID=", 90, true},
      {"(optionID=\n89,", 89, false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_personal_option(c.text, c.id), c.found) << c.text;
}

TEST(ReservationName, MarksAndUnderscores) {
  // The form is "!id!name" with spaces turned into underscores, while tabs and no-break spaces are
  // kept. Without an id it is "!" then the name. Without a name the fallback is used, with no
  // marks, but an empty name still gets them. Negative ids, the smallest int32 among them, are
  // printed as they are.
  EXPECT_EQ(reservation_name("Ann Lee", 3, "fallback"), "!3!Ann_Lee");
  EXPECT_EQ(reservation_name(std::nullopt, 3, "my account"), "my_account");
  EXPECT_EQ(reservation_name("x", -1, "f"), "!-1!x");
  EXPECT_EQ(reservation_name("", std::nullopt, "f"), "!");
  EXPECT_EQ(reservation_name("", 3, "f"), "!3!");
  EXPECT_EQ(reservation_name(" a\tb\u00a0c ", std::nullopt, "f"), "!_a\tb\u00a0c_");
  EXPECT_EQ(reservation_name("N", std::numeric_limits<std::int32_t>::min(), "f"), "!-2147483648!N");
}

TEST(IoErrorWithPath, KeepsTheKindAndNamesThePath) {
  IoError base = io_error_from_errno(EACCES);
  // The kind, code and raw OS error stay the same; only the text gains the path and ": " in front.
  const IoError named = io_error_with_path("/srv/orvo/Binaries/orvo.toml", base);
  EXPECT_EQ(named.code, base.code);
  EXPECT_EQ(named.raw_os_error, EACCES);
  EXPECT_EQ(io_kind(named), IoKind::PermissionDenied);
  EXPECT_EQ(named.text, "/srv/orvo/Binaries/orvo.toml: " + base.text);
}

TEST(ChildProcess, ExitCodeOrOneTwentyEightPlusTheSignal) {
  struct Case {
    const char* script;
    int code;
  };
  const Case cases[] = {
      {"exit 0", 0}, {"exit 7", 7}, {"kill -TERM $$", 128 + SIGTERM}, {"kill -KILL $$", 128 + SIGKILL}};
  for (const auto& c : cases) {
    auto child = spawn_process(ProcessCommand{.program = "/bin/sh", .argv0 = {}, .arguments = {"-c", c.script}});
    ASSERT_TRUE(child) << child.error().text;
    EXPECT_EQ(child->wait(), c.code) << c.script;
    EXPECT_EQ(child->wait(), c.code) << "a second wait";
  }
}

TEST(ChildProcess, WorkingFolderThatCannotBeEnteredIsAnError) {
  TempDir dir;
  // A working folder that cannot be entered makes spawn_process itself fail with the system's
  // error, rather than showing up as a child's exit code.
  auto child = spawn_process(
      ProcessCommand{.program = "/bin/sh", .arguments = {"-c", "exit 0"}, .working_folder = dir / "missing"});
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().code, std::errc::no_such_file_or_directory);
}

// Runs this test program again with a filter that selects only the probe
// below, which writes what original_arguments() saw.
TEST(OriginalArguments, AreTheArgumentsAfterTheProgramName) {
  // The probe branch: set only in the child, it writes each original argument in brackets and
  // passes.
  if (const char* out = std::getenv("ORVO_H12_ARGUMENTS_OUT")) {
    std::ofstream file(out, std::ios::binary);
    for (const auto& argument : original_arguments()) file << '[' << argument << "]\n";
    return;
  }
  TempDir dir;
  auto self = launcher_path();
  ASSERT_TRUE(self);
  // Starts from this process's environment and adds the probe's output path.
  Strings env = inherited_environment();
  // The child runs the probe whichever GoogleTest shard this run is.
  std::erase_if(env, [](const std::string& entry) {
    return entry.starts_with("GTEST_TOTAL_SHARDS=") || entry.starts_with("GTEST_SHARD_INDEX=");
  });
  env.push_back("ORVO_H12_ARGUMENTS_OUT=" + (dir / "arguments.txt").string());
  // The raw arguments, GoogleTest's own flag included; a double space and an empty string must
  // survive unchanged.
  const Strings arguments = {"--gtest_filter=OriginalArguments.*", "with  spaces", "", "kick"};
  auto child = spawn_process(ProcessCommand{.program = *self, .arguments = arguments, .environment = env});
  ASSERT_TRUE(child) << child.error().text;
  ASSERT_EQ(child->wait(), 0);
  // The brackets make the empty argument and the double space visible in the comparison.
  EXPECT_EQ(contents(dir / "arguments.txt"), "[--gtest_filter=OriginalArguments.*]\n[with  spaces]\n[]\n[kick]\n");
}

}  // namespace
