// scripts/check-changed on a small planted git repository with a dev preset,
// configured and compiled for real: the last commits' files pass when they
// compile alone and are tidy; a header that leans on its includer for an
// include, and a clang-tidy finding, fail with the file and line; merges and
// deleted files are left out, and more files than it checks are named.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "orvo/base/read_file.h"
#include "orvo/test/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct ChangedRun {
  int status = -1;
  std::string out;  // standard output and error, in their order
};

class PlantedRepository : public ::testing::Test {
 protected:
  PlantedRepository() {
    dir_.write_file("CMakePresets.json",
                    R"({"version": 6, "configurePresets": [{"name": "dev", "generator": "Ninja",
                       "binaryDir": "${sourceDir}/build-dev", "cacheVariables": {"CMAKE_CXX_COMPILER": "g++-12",
                       "CMAKE_CXX_FLAGS": "-Wall -Werror", "CMAKE_EXPORT_COMPILE_COMMANDS": "ON"}}]})");
    dir_.write_file("CMakeLists.txt",
                    "cmake_minimum_required(VERSION 3.25)\nproject(planted LANGUAGES CXX)\n"
                    "set(CMAKE_CXX_STANDARD 23)\n"
                    "add_library(words STATIC src/first.cpp src/words.cpp)\n"
                    "target_include_directories(words PUBLIC include)\n");
    dir_.write_file(".clang-tidy",
                    "Checks: '-*,readability-identifier-naming'\nHeaderFilterRegex: '.*'\n"
                    "CheckOptions:\n  readability-identifier-naming.FunctionCase: lower_case\n");
    dir_.write_file(".gitignore", "build-dev/\ncheck.out\n");
    // first.cpp brings <string> in before words.h, so a unity batch of the
    // two would hide a words.h without it.
    dir_.write_file("src/first.cpp", "#include <string>\n#include \"words/words.h\"\nint first() { return 1; }\n");
    dir_.write_file("src/words.cpp", "#include \"words/words.h\"\nstd::string greeting() { return \"hi\"; }\n");
    dir_.write_file("include/words/words.h", "#pragma once\n#include <string>\nstd::string greeting();\n");
    git("init -q -b main");
    commit("Plant the library");
  }

  void git(const std::string& args, const std::string& environment = "") {
    const std::string command = environment + "git -C '" + dir_.path().string() +
                                "' -c user.name=planted -c user.email=planted@example.invalid " + args +
                                " >/dev/null 2>&1 </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Each commit a second after the one before: which commits are the last
  // ones goes by their dates.
  void commit(const std::string& subject) {
    git("add -A");
    const std::string date = "2026-01-01T00:00:" + std::string(seconds_ < 10 ? "0" : "") + std::to_string(seconds_);
    ++seconds_;
    git("commit -q --allow-empty --date=" + date + " -m '" + subject + "'", "GIT_COMMITTER_DATE=" + date + " ");
  }

  ChangedRun run_check(const std::string& args = "") {
    const fs::path out = dir_ / "check.out";
    const std::string command = "python3 '" + std::string(ORVO_SOURCE_DIR) + "/scripts/check-changed' -j 2 --root '" +
                                dir_.path().string() + "' " + args + " >'" + out.string() + "' 2>&1 </dev/null";
    const int raw = std::system(command.c_str());
    ChangedRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = orvo::base::read_file(out).value_or("");
    return run;
  }

  orvo::testing::TempDir dir_;
  int seconds_ = 0;
};

TEST_F(PlantedRepository, FilesThatCompileAloneAndAreTidyPass) {
  const ChangedRun run = run_check();
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("check-changed: compiling 3 files of the last 5 commits one by one"), std::string::npos)
      << run.out;
}

TEST_F(PlantedRepository, AHeaderThatLeansOnItsIncluderFailsWithItsLine) {
  dir_.write_file("include/words/words.h", "#pragma once\nstd::string greeting();\n");
  commit("Drop an include of the header");
  const ChangedRun run = run_check();
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("include/words/words.h:2:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("check-changed: include/words/words.h does not compile by itself"), std::string::npos)
      << run.out;
}

TEST_F(PlantedRepository, ATidyFindingFailsWithItsLine) {
  dir_.write_file(
      "src/words.cpp",
      "#include \"words/words.h\"\nstd::string greeting() { return \"hi\"; }\nint BadlyNamed() { return 2; }\n");
  commit("Add a badly named function");
  const ChangedRun run = run_check();
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("src/words.cpp:3:5: error: invalid case style for function 'BadlyNamed'"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("check-changed: clang-tidy reported findings"), std::string::npos) << run.out;
}

TEST_F(PlantedRepository, MergesAndDeletedFilesAreLeftOutAndTheRestIsNamed) {
  // A file the last commits deleted is not checked; a merge adds none of its own.
  dir_.write_file("src/gone.cpp", "int gone() { return 3; }\n");
  commit("Add a file");
  fs::remove(dir_ / "src/gone.cpp");
  commit("Delete it");
  git("checkout -q -b side");
  commit("An empty commit on a side branch");
  git("checkout -q main");
  git("merge -q --no-ff -m 'Merge side' side", "GIT_COMMITTER_DATE=2026-01-01T00:00:30 ");
  ChangedRun run = run_check("--commits 3");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("check-changed: no C++ file changed in the last 3 commits"), std::string::npos) << run.out;

  for (int i = 0; i < 17; ++i) dir_.write_file("src/extra_" + std::to_string(i) + ".cpp", "int x;\n");
  commit("Add seventeen files no target compiles");
  run = run_check("--commits 1");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("check-changed: 17 C++ files changed in the last 1 commits; checking the 16 newest. Left to "
                         "scripts/tidy and `scripts/build dev`: src/extra_9.cpp\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
