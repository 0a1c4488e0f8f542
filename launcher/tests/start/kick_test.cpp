/*
 * Checks the launcher's kick notice. parse_kick_reason and kick_reason_name map between a word and
 * a KickReason, and read_kick_file takes Binaries/OrvoKick.txt from an install folder, gives its
 * reason once and deletes it. wait_for_kick_file looks for that file while a GameLock is held,
 * either once or repeatedly, using a clock and sleeper passed in. The KickFile fixture writes the
 * file and takes the lock in a temporary install, and FakeTime lets a wait run without real time
 * passing. The last tests start a fake game and a second process to show that the lock allows one
 * game per install folder, and that the game's file goes to its own launcher.
 */
#include "orvo/launcher/start/kick.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/start/start.h"
#include "orvo/test/fake_game.h"
#include "orvo/test/log_capture.h"
#include "orvo/test/temp_dir.h"

namespace fs = std::filesystem;
using namespace orvo::launcher;
using namespace std::chrono_literals;
using orvo::testing::TempDir;

namespace {

TEST(ParseKickReason, TrimsAndFoldsAsciiOnly) {
  const std::pair<std::string, KickReason> cases[] = {
      {"kick", KickReason::Kicked},
      {"BAN", KickReason::Banned},
      {" Login ", KickReason::LoggedInElsewhere},
      {"\u3000\tlogin\u2028", KickReason::LoggedInElsewhere},
      {"", KickReason::Unknown},
      {"   ", KickReason::Unknown},
      {"kicked", KickReason::Unknown},
      {"b a n", KickReason::Unknown},
      {"B\u00c0N", KickReason::Unknown},
      {"LOG\u0130N", KickReason::Unknown},  // dotted capital I is not folded to "i"
      {"\xff", KickReason::Unknown},
  };
  // The word is streamed after a failed check so the failing case can be told apart.
  for (const auto& [word, reason] : cases) EXPECT_EQ(parse_kick_reason(word), reason) << word;
}

TEST(KickReasonName, IsTheVariantName) {
  EXPECT_EQ(kick_reason_name(KickReason::Kicked), "Kicked");
  EXPECT_EQ(kick_reason_name(KickReason::Banned), "Banned");
  EXPECT_EQ(kick_reason_name(KickReason::LoggedInElsewhere), "LoggedInElsewhere");
  EXPECT_EQ(kick_reason_name(KickReason::Unknown), "Unknown");
}

// Each test gets a fresh temporary install. file() is the path read_kick_file looks at, and
// write() puts bytes at Binaries/OrvoKick.txt under the same folder, so the two must agree.
class KickFile : public ::testing::Test {
 protected:
  fs::path file() const { return kick_file_path(dir.path()); }
  void write(std::string_view bytes) const { dir.write_file("Binaries/OrvoKick.txt", bytes); }
  // The game lock, as a start holds it while it waits for its game's file.
  GameLock lock() const {
    // The lock is made inside Binaries (see the read-only install test), so the folder is created
    // before GameLock::take.
    fs::create_directories(dir / "Binaries");
    auto taken = GameLock::take(dir.path());
    // A failed take has no GameLock to return, so the failure is recorded and the program aborted
    // rather than running on without a lock.
    if (!taken) {
      ADD_FAILURE() << describe_launcher_error(taken.error());
      std::abort();
    }
    return std::move(*taken);
  }

  TempDir dir;
};

// Each case writes, reads and reads again. The first read gives the reason and deletes the file,
// and the second finds nothing. The text is split on whitespace, including a no-break space, and
// the first word must be "kick" in any ASCII case. The second word picks the reason, a missing
// second word gives Unknown, and words after the second are ignored. An empty file is still a
// notice, Unknown.
TEST_F(KickFile, ReadableContentGivesAReasonOnceAndIsDeleted) {
  const std::pair<std::string, KickReason> cases[] = {
      {"KICK Ban", KickReason::Banned},
      {"kick ban", KickReason::Banned},
      {"kick", KickReason::Unknown},
      {"", KickReason::Unknown},
      {"kick login extra words", KickReason::LoggedInElsewhere},
      {"\n\t  kick\r\n\tlogin \n", KickReason::LoggedInElsewhere},
      {"kick\u00a0kick", KickReason::Kicked},
      {"kicked ban", KickReason::Unknown},
      {"ban kick", KickReason::Unknown},
      {"kick B\u00c0N", KickReason::Unknown},
      {"K\u0130CK ban", KickReason::Unknown},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    write(text);
    EXPECT_EQ(read_kick_file(dir.path()), reason);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(read_kick_file(dir.path()), std::nullopt);
  }
}

// No file means no notice at all, which differs from the Unknown that a present but unparsable
// file gives.
TEST_F(KickFile, NoFileIsAbsent) { EXPECT_EQ(read_kick_file(dir.path()), std::nullopt); }

// What editors and broken games leave: each still gives its reason once and
// goes, so no file lingers without a notice.
TEST_F(KickFile, ByteOrderMarkBinaryAndOversizedFilesGiveAReasonOnceAndGo) {
  // "kick ban" is 8 bytes, so padded_ban is exactly kick_file_limit bytes and still parses as
  // Banned. One more byte makes it Unknown, with one warning.
  const std::string padded_ban = "kick ban" + std::string(kick_file_limit - 8, ' ');
  struct Case {
    std::string name;
    std::string bytes;
    KickReason reason;
    std::size_t warnings;
  };
  // One leading byte-order mark is skipped, with or without a space after it. A second mark is not
  // skipped, so the first word is no longer "kick". Invalid UTF-8 and binary give Unknown without
  // a warning; only the oversized file warns.
  const Case cases[] = {
      {"byte-order mark, then a space", "\xEF\xBB\xBF kick login", KickReason::LoggedInElsewhere, 0},
      {"byte-order mark right before kick", "\xEF\xBB\xBFKICK ban\r\n", KickReason::Banned, 0},
      {"byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBFkick ban", KickReason::Unknown, 0},
      {"not UTF-8", "kick \xc3\x28", KickReason::Unknown, 0},
      {"binary", std::string("\x00\x01\xff\xfe", 4), KickReason::Unknown, 0},
      {"at the limit", padded_ban, KickReason::Banned, 0},
      {"one byte over the limit", padded_ban + " ", KickReason::Unknown, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture per case, so each warning count starts at zero.
    const orvo::testing::LogCapture log;
    write(c.bytes);
    EXPECT_EQ(read_kick_file(dir.path()), c.reason);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(log.count(orvo::log::Level::Warn, "orvo_launcher::start"), c.warnings);
  }
}

// resize_file makes a file of 100'000'000 bytes without writing them. Being over the limit, it
// gives Unknown and is deleted all the same.
TEST_F(KickFile, AHugeFileIsUnknownWithoutBeingRead) {
  write("");
  fs::resize_file(file(), 100'000'000);
  EXPECT_EQ(read_kick_file(dir.path()), KickReason::Unknown);
  EXPECT_FALSE(fs::exists(file()));
}

// Opening a FIFO for reading blocks until a writer appears, so the read must give nullopt without
// opening it that way, and leave it in place. A folder at the path is likewise no notice and
// stays.
TEST_F(KickFile, FifoOrFolderAtThePathIsAbsentKeptAndNeverBlocks) {
  fs::create_directories(dir / "Binaries");
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_EQ(read_kick_file(dir.path()), std::nullopt);
  EXPECT_TRUE(fs::is_fifo(file()));
  // Removed so that a folder can be made at the same path.
  fs::remove(file());

  fs::create_directories(file() / "inside");
  EXPECT_EQ(read_kick_file(dir.path()), std::nullopt);
  EXPECT_TRUE(fs::is_directory(file()));
  remove_kick_file(dir.path());  // a folder cannot go this way; that is ignored
  EXPECT_TRUE(fs::is_directory(file()));
}

// Neither a missing file nor a missing install folder is treated as an error; only an existing
// file is removed.
TEST_F(KickFile, RemoveIgnoresAMissingFileAndFolder) {
  remove_kick_file(dir.path());
  remove_kick_file(dir / "no-such-install");
  write("kick ban");
  remove_kick_file(dir.path());
  EXPECT_FALSE(fs::exists(file()));
}

// A clock that moves only when the wait sleeps, and the moments it looked.
struct FakeTime {
  // Starts one hour past steady_clock's epoch; elapsed() measures from that start.
  std::chrono::steady_clock::time_point now{std::chrono::steady_clock::time_point{} + 1h};
  // Every pause the wait asked for, in order.
  std::vector<std::chrono::milliseconds> sleeps;
  // If set, runs after each sleep with the elapsed time, so a test can act at a chosen moment of
  // the wait.
  std::function<void(std::chrono::milliseconds)> on_sleep;

  // The lambdas capture this, so the FakeTime must outlive every wait that uses its clock or
  // sleeper.
  KickClock clock() {
    return [this] { return now; };
  }
  KickSleep sleeper() {
    // A sleep only records the pause and advances now by it, so the wait sees time pass without
    // any real delay.
    return [this](std::chrono::milliseconds pause) {
      sleeps.push_back(pause);
      now += pause;
      if (on_sleep) on_sleep(elapsed());
    };
  }
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - (std::chrono::steady_clock::time_point{} + 1h));
  }
};

// With the quick flag set, the wait looks exactly once and returns: nullopt with no file, the
// reason when the file exists. It never sleeps.
TEST_F(KickFile, QuickWaitLooksOnceWithoutSleeping) {
  const GameLock held = lock();
  FakeTime time;
  EXPECT_EQ(wait_for_kick_file(held, true, time.clock(), time.sleeper()), std::nullopt);
  EXPECT_TRUE(time.sleeps.empty());

  write("kick login");
  EXPECT_EQ(wait_for_kick_file(held, true, time.clock(), time.sleeper()), KickReason::LoggedInElsewhere);
  EXPECT_TRUE(time.sleeps.empty());
}

// Looks fall at 0, 100, ..., 3000 ms: 31 looks with 30 sleeps between them. The look at 3000 ms is
// not past the deadline, so it still happens, and then the wait gives up with nullopt.
TEST_F(KickFile, FullWaitLooksEveryHundredMillisecondsUpToTheDeadline) {
  const GameLock held = lock();
  FakeTime time;
  EXPECT_EQ(wait_for_kick_file(held, false, time.clock(), time.sleeper()), std::nullopt);
  EXPECT_EQ(time.sleeps, std::vector<std::chrono::milliseconds>(30, 100ms));
  EXPECT_EQ(time.elapsed(), 3000ms);  // the last look falls on the deadline
}

TEST_F(KickFile, FullWaitReturnsAtTheFirstLookAfterTheFileAppears) {
  const GameLock held = lock();
  FakeTime time;
  // After the tenth sleep the elapsed time is 1000 ms and the file appears. The look right after
  // finds it, so there is no further sleep and the elapsed time stays 1000 ms.
  time.on_sleep = [this](std::chrono::milliseconds at) {
    if (at == 1000ms) write("kick ban");
  };
  EXPECT_EQ(wait_for_kick_file(held, false, time.clock(), time.sleeper()), KickReason::Banned);
  EXPECT_EQ(time.elapsed(), 1000ms);
  EXPECT_FALSE(fs::exists(file()));
}

// The game has already ended with code 2 when the wait begins. A full wait, on the real clock,
// still finds the file of that ended game.
TEST(KickFileWithGame, LateFileOfAnEndedGameIsStillCaught) {
  TempDir dir;
  orvo::testing::write_fake_game(dir.path());
  orvo::testing::set_fake_game_mode(dir.path(), "late");
  // An empty configuration text is valid, so these tests need no settings.
  auto config = orvo::config::parse_config("");
  ASSERT_TRUE(config);
  auto game = start_game(dir.path(), *config, StartRequest{}, std::nullopt);
  ASSERT_TRUE(game) << describe_launcher_error(game.error());
  EXPECT_EQ(game->wait(), 2);
  EXPECT_EQ(wait_for_kick_file(game->lock(), false), KickReason::LoggedInElsewhere);
}

// Here the file is there before the game ends, so a single quick look after wait() is enough.
TEST(KickFileWithGame, GameThatWritesItsFileBeforeItEnds) {
  TempDir dir;
  orvo::testing::write_fake_game(dir.path());
  orvo::testing::set_fake_game_mode(dir.path(), "kick ban");
  auto config = orvo::config::parse_config("");
  ASSERT_TRUE(config);
  auto game = start_game(dir.path(), *config, StartRequest{}, std::nullopt);
  ASSERT_TRUE(game) << describe_launcher_error(game.error());
  EXPECT_EQ(game->wait(), 1);
  EXPECT_EQ(wait_for_kick_file(game->lock(), true), KickReason::Banned);
}

// Two launchers of one install folder (two accounts): while the first one's
// game runs, and until it has looked for that game's kick file, the second
// neither reads the file (at its start) nor starts a game of its own, which
// would clear the file and later take it for its own.
TEST(KickFileWithGame, OneGameAtATimeAndItsFileIsItsLaunchersAlone) {
  TempDir dir;
  orvo::testing::write_fake_game(dir.path());
  orvo::testing::set_fake_game_mode(dir.path(), "hold");
  auto config = orvo::config::parse_config("");
  ASSERT_TRUE(config);
  {
    // A leftover from an earlier run must not be taken for this game's notice, so start_game
    // deletes it before the game starts.
    dir.write_file("Binaries/OrvoKick.txt", "kick login");  // an earlier run's
    auto first = start_game(dir.path(), *config, StartRequest{}, std::nullopt);
    ASSERT_TRUE(first) << describe_launcher_error(first.error());
    EXPECT_FALSE(fs::exists(kick_file_path(dir.path())));  // cleared before the game started

    dir.write_file("Binaries/OrvoKick.txt", "kick ban");  // the running game's
    // While the first launcher holds the lock, read_kick_file leaves the running game's file
    // alone: it gives nullopt and the file stays.
    EXPECT_EQ(read_kick_file(dir.path()), std::nullopt);
    EXPECT_TRUE(fs::exists(kick_file_path(dir.path())));
    // The second start is refused with Playing, naming the folder, and the file is still
    // untouched.
    auto second = start_game(dir.path(), *config, StartRequest{}, std::nullopt);
    ASSERT_FALSE(second);
    const auto* playing = std::get_if<LauncherError::Playing>(&second.error());
    ASSERT_NE(playing, nullptr) << describe_launcher_error(second.error());
    EXPECT_EQ(playing->folder, dir.path());
    EXPECT_EQ(friendly_message(second.error()),
              "A game started from " + dir.path().string() +
                  " is still running: one game at a time plays from an install folder. Close it, then try again.");
    EXPECT_TRUE(fs::exists(kick_file_path(dir.path())));

    // Once the fake game is let go it exits with 0, and the first launcher's own look then claims
    // the file.
    orvo::testing::release_fake_game(dir.path());
    EXPECT_EQ(first->wait(), 0);
    EXPECT_EQ(wait_for_kick_file(first->lock(), true), KickReason::Banned);
  }
  // The look done and the lock let go, the next start plays.
  fs::remove(dir / "Binaries" / "fake-game-mode");
  // Leaving the block destroyed the first game and its lock. With the mode file gone, the fake
  // game runs plainly and exits with 0.
  auto third = start_game(dir.path(), *config, StartRequest{}, std::nullopt);
  ASSERT_TRUE(third) << describe_launcher_error(third.error());
  EXPECT_EQ(third->wait(), 0);
  // "end" is reported twice, by the first and third games; the refused second start never ran a
  // game.
  EXPECT_EQ(std::ranges::count(orvo::testing::fake_game_report(dir.path()), std::string("end")), 2);
}

// The lock of a launcher in another process, which then is killed: while it
// lives nothing here reads or starts; its end, however it ends, lets go.
TEST(KickFileWithGame, AnotherProcesssLockHoldsUntilItEnds) {
  TempDir dir;
  orvo::testing::write_fake_game(dir.path());
  auto config = orvo::config::parse_config("");
  ASSERT_TRUE(config);
  // The pipe tells the parent when the child holds the lock: the parent's read blocks until the
  // child writes its byte.
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  const pid_t other = ::fork();
  // The child exits with 3 on any failure, writing nothing, so the parent's read sees end of file
  // and the assertion fails. pause() keeps the child alive, holding the lock, until it is killed.
  if (other == 0) {
    ::close(held[0]);
    auto lock = GameLock::take(dir.path());
    if (!lock || !lock->held() || ::write(held[1], "h", 1) != 1) ::_exit(3);
    ::pause();
    ::_exit(0);
  }
  ::close(held[1]);
  char byte = 0;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  ::close(held[0]);
  dir.write_file("Binaries/OrvoKick.txt", "kick kick");
  // The other process's lock stops both reading the file and starting a game.
  EXPECT_EQ(read_kick_file(dir.path()), std::nullopt);
  auto refused = start_game(dir.path(), *config, StartRequest{}, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::holds_alternative<LauncherError::Playing>(refused.error()))
      << describe_launcher_error(refused.error());

  ::kill(other, SIGKILL);
  int status = 0;
  // The child is reaped before the next look. Killed by SIGKILL, it ran no cleanup, yet its lock
  // has been let go.
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // With the lock gone, "kick kick" is read as Kicked and a game starts.
  EXPECT_EQ(read_kick_file(dir.path()), KickReason::Kicked);
  auto played = start_game(dir.path(), *config, StartRequest{}, std::nullopt);
  ASSERT_TRUE(played) << describe_launcher_error(played.error());
  EXPECT_EQ(played->wait(), 0);
}

}  // namespace
