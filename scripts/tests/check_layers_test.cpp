// scripts/check-layers on a small planted tree: clean, it passes; each kind of
// include the link edges do not allow fails with the line that names the
// file, the include and the missing edge; a CMake file it cannot read stops it.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "orvo/base/read_file.h"
#include "orvo/test/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct LayersRun {
  int status = -1;
  std::string err;
};

// Three libraries in the layout of the tree: low, mid on low, top on mid;
// `other` stands beside them, and top's tests link top.
class PlantedTree : public ::testing::Test {
 protected:
  PlantedTree() {
    dir_.write_file("CMakeLists.txt",
                    "add_subdirectory(low)\nadd_subdirectory(other)\nadd_subdirectory(mid)\nadd_subdirectory(top)\n");
    library("low", "");
    library("other", "");
    library("mid", "DEPS orvo::low");
    library("top", "DEPS orvo::mid");
    dir_.write_file("low/src/low_private.h", "#pragma once\n");
    dir_.write_file("top/tests/top_test.cpp", "#include \"orvo/top/top.h\"\n");
    dir_.write_file("top/CMakeLists.txt",
                    "orvo_add_library(top SOURCES src/top.cpp DEPS orvo::mid)\n"
                    "orvo_add_test(top_tests SOURCES tests/top_test.cpp DEPS orvo::top)\n");
  }

  void library(const std::string& name, const std::string& deps) {
    dir_.write_file(name + "/CMakeLists.txt",
                    "orvo_add_library(" + name + " SOURCES src/" + name + ".cpp " + deps + ")\n");
    dir_.write_file(name + "/include/orvo/" + name + "/" + name + ".h", "#pragma once\n");
    dir_.write_file(name + "/src/" + name + ".cpp", "#include \"orvo/" + name + "/" + name + ".h\"\n");
  }

  // Adds a line to a file of the planted tree.
  void plant(const std::string& file, const std::string& line) {
    const std::string before = orvo::base::read_file(dir_ / file).value_or("");
    dir_.write_file(file, before + line + "\n");
  }

  LayersRun run_check() {
    const fs::path err = dir_ / "check.err";
    const std::string command = "python3 '" + std::string(ORVO_SOURCE_DIR) + "/scripts/check-layers' --root '" +
                                dir_.path().string() + "' >/dev/null 2>'" + err.string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    LayersRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = orvo::base::read_file(err).value_or("");
    return run;
  }

  orvo::testing::TempDir dir_;
};

TEST_F(PlantedTree, IncludesOfWhatATargetLinksPass) {
  plant("top/src/top.cpp", "#include \"orvo/mid/mid.h\"");
  plant("mid/include/orvo/mid/mid.h", "#include \"orvo/low/low.h\"");
  // A white-box test may read the private headers of a library it links.
  plant("top/tests/top_test.cpp", "#include \"low_private.h\"");
  plant("top/CMakeLists.txt", "target_include_directories(top_tests PRIVATE ${PROJECT_SOURCE_DIR}/low/src)");
  plant("top/CMakeLists.txt", "target_link_libraries(top_tests PRIVATE orvo_low)");
  const LayersRun run = run_check();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(PlantedTree, AnIncludeTheEdgesDoNotAllowIsNamedWithItsMissingEdge) {
  struct Case {
    const char* what;
    const char* file;
    const char* include;
    const char* line;
  };
  const Case cases[] = {
      {"a library it does not link at all", "mid/src/mid.cpp", "#include \"orvo/other/other.h\"",
       "check-layers: mid/src/mid.cpp: #include \"orvo/other/other.h\": orvo_mid does not link orvo_other "
       "(missing edge orvo_mid -> orvo_other; it does not reach it at all)"},
      {"a public header's include counts for its library", "mid/include/orvo/mid/mid.h", "#include \"orvo/top/top.h\"",
       "check-layers: mid/include/orvo/mid/mid.h: #include \"orvo/top/top.h\": orvo_mid does not link orvo_top "
       "(missing edge orvo_mid -> orvo_top; it does not reach it at all)"},
      {"a library reached only through another", "top/src/top.cpp", "#include \"orvo/low/low.h\"",
       "check-layers: top/src/top.cpp: #include \"orvo/low/low.h\": orvo_top does not link orvo_low "
       "(missing edge orvo_top -> orvo_low; it reaches it only through other libraries)"},
      {"another library's src/", "mid/src/mid.cpp", "#include \"../../low/src/low_private.h\"",
       "check-layers: mid/src/mid.cpp: #include \"../../low/src/low_private.h\": a header of orvo_low's src/ "
       "(low/src/low_private.h), which orvo_mid may not include (make it a public header of orvo_low, or include a "
       "public one)"},
      {"a test, of a library it does not link", "top/tests/top_test.cpp", "#include \"orvo/other/other.h\"",
       "check-layers: top/tests/top_test.cpp: #include \"orvo/other/other.h\": top_tests does not link orvo_other "
       "(missing edge top_tests -> orvo_other; it does not reach it at all)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = orvo::base::read_file(dir_ / c.file).value_or("");
    plant(c.file, c.include);
    const LayersRun run = run_check();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, std::string(c.line) +
                           "\ncheck-layers: 1 include(s) that the link edges do not allow "
                           "(see scripts/check-layers for the rules)\n");
    dir_.write_file(c.file, before);
  }
}

TEST_F(PlantedTree, ACMakeFormItCannotReadStopsIt) {
  plant("top/CMakeLists.txt", "target_link_libraries(orvo_top PUBLIC orvo_mdi)");
  const LayersRun run = run_check();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err,
            "check-layers: cannot read the build: top/CMakeLists.txt: orvo_top links orvo_mdi, which is no target of "
            "the tree\n");
}

}  // namespace
