// scripts/demo --work-dir: it wipes only a missing folder, an empty one or
// one it made (holding its marker); anything else is refused and left alone.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "orvo/base/read_file.h"
#include "orvo/test/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct DemoRun {
  int status = -1;
  std::string err;
};

class DemoWorkDir : public ::testing::Test {
 protected:
  // The demo up to its first need of a build: no set-up, a build folder
  // without programs, so an accepted folder ends in status 1 right after
  // it was wiped and made.
  DemoRun run_demo(const fs::path& work) {
    const fs::path err = dir_ / "demo.err";
    const std::string command = "bash '" + std::string(ORVO_SOURCE_DIR) + "/scripts/demo' --no-setup --build-dir '" +
                                (dir_ / "no-build").string() + "' --work-dir '" + work.string() + "' >/dev/null 2>'" +
                                err.string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    DemoRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = orvo::base::read_file(err).value_or("");
    return run;
  }

  static void expect_made(const fs::path& work, const DemoRun& run) {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("demo: no development realm at"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_regular_file(work / ".orvo-demo"));
    EXPECT_TRUE(fs::is_directory(work / "bin"));
  }

  orvo::testing::TempDir dir_;
};

TEST_F(DemoWorkDir, AFolderItDidNotMakeIsRefusedAndLeftAlone) {
  const fs::path kept = dir_.write_file("mine/notes.txt", "my notes");
  const fs::path file = dir_.write_file("a-file", "not a folder");
  for (const fs::path& work : {kept.parent_path(), file}) {
    SCOPED_TRACE(work);
    const DemoRun run = run_demo(work);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("demo: --work-dir " + work.string() + " is not a folder the demo made"), std::string::npos)
        << run.err;
  }
  EXPECT_EQ(orvo::base::read_file(kept), "my notes");
  EXPECT_EQ(orvo::base::read_file(file), "not a folder");
  EXPECT_FALSE(fs::exists(kept.parent_path() / ".orvo-demo"));
  EXPECT_EQ(std::distance(fs::directory_iterator(kept.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(DemoWorkDir, AMissingOrEmptyFolderIsMadeWithTheMarker) {
  const fs::path missing = dir_ / "new/work";
  expect_made(missing, run_demo(missing));
  const fs::path empty = dir_ / "empty";
  fs::create_directories(empty);
  expect_made(empty, run_demo(empty));
}

TEST_F(DemoWorkDir, AFolderItMadeIsWipedOnTheNextRun) {
  const fs::path work = dir_ / "work";
  expect_made(work, run_demo(work));
  dir_.write_file("work/realm/stale.txt", "from the last run");
  expect_made(work, run_demo(work));
  EXPECT_FALSE(fs::exists(work / "realm/stale.txt"));
}

}  // namespace
