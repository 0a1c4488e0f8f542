// scripts/check-layers on a small planted CMake tree, configured for real:
// clean, it passes; each kind of include the link edges do not allow, each
// edge against the layers (a cycle, an edge that points up, Qt below the
// view, an edge nothing uses) fails with the line that names it and says
// what to do; forms a reader of CMake files would miss (target_sources, an
// edge inside if(FALSE), an angle-bracket include) are judged like any
// other; what it cannot read stops it.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "orvo/base/read_file.h"
#include "orvo/test/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct LayersRun {
  int status = -1;
  std::string err;
};

// A planted file's line, for a table of cases.
struct Plant {
  const char* file;
  const char* line;
};

// Four libraries in layers low < mid (mid, other) < top: mid links low, top
// links mid, and top's tests link top. planted_library is the tree's own
// helper in small; the check reads what CMake made of it, not its spelling.
class PlantedTree : public ::testing::Test {
 protected:
  PlantedTree() {
    dir_.write_file("CMakeLists.txt",
                    "cmake_minimum_required(VERSION 3.25)\n"
                    "project(planted LANGUAGES CXX)\n"
                    "function(planted_library name)\n"
                    "  cmake_parse_arguments(ARG \"\" \"\" \"PUBLIC_DEPS;DEPS\" ${ARGN})\n"
                    "  add_library(orvo_${name} STATIC src/${name}.cpp)\n"
                    "  add_library(orvo::${name} ALIAS orvo_${name})\n"
                    "  target_include_directories(orvo_${name} PUBLIC include PRIVATE src)\n"
                    "  target_link_libraries(orvo_${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})\n"
                    "endfunction()\n"
                    "add_library(Qt6::Widgets INTERFACE IMPORTED)\n"
                    "add_subdirectory(low)\nadd_subdirectory(other)\nadd_subdirectory(mid)\nadd_subdirectory(top)\n"
                    "include(" +
                        std::string(ORVO_SOURCE_DIR) +
                        "/cmake/OrvoTargetGraph.cmake)\n"
                        "orvo_write_target_graph(${PROJECT_BINARY_DIR}/orvo_target_graph.json)\n");
    dir_.write_file("layers.txt",
                    "layer low low\nlayer mid mid other\nlayer top top\n"
                    "never Qt6::* up to mid\n");
    library("low", "");
    library("other", "");
    library("mid", "orvo::low");
    library("top", "orvo::mid");
    plant("mid/src/mid.cpp", "#include \"orvo/low/low.h\"");
    plant("top/src/top.cpp", "#include \"orvo/mid/mid.h\"");
    dir_.write_file("low/src/low_private.h", "#pragma once\n");
    dir_.write_file("low/src/low_other.h", "#pragma once\n");
    dir_.write_file("top/tests/top_test.cpp", "#include \"orvo/top/top.h\"\n");
    plant("top/CMakeLists.txt",
          "add_executable(top_tests tests/top_test.cpp)\ntarget_link_libraries(top_tests PRIVATE orvo::top)");
  }

  void library(const std::string& name, const std::string& deps) {
    dir_.write_file(name + "/CMakeLists.txt", "planted_library(" + name + " DEPS " + deps + ")\n");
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

  // Plants the lines, expects these findings and nothing else, then puts the
  // files back.
  void expect_findings(const std::vector<Plant>& plants, const std::vector<std::string>& lines) {
    std::vector<std::pair<std::string, std::string>> saved;
    for (const Plant& p : plants) {
      saved.emplace_back(p.file, orvo::base::read_file(dir_ / p.file).value_or(""));
      plant(p.file, p.line);
    }
    const LayersRun run = run_check();
    std::string expected;
    for (const std::string& line : lines) expected += "check-layers: " + line + "\n";
    expected += "check-layers: " + std::to_string(lines.size()) +
                " finding(s) (the layers and their rules: layers.txt and scripts/check-layers)\n";
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, expected);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) dir_.write_file(it->first, it->second);
  }

  orvo::testing::TempDir dir_;
};

TEST_F(PlantedTree, IncludesOfWhatATargetLinksPass) {
  plant("mid/include/orvo/mid/mid.h", "#include \"orvo/low/low.h\"");
  plant("mid/CMakeLists.txt", "target_link_libraries(orvo_mid PUBLIC orvo_low)");
  // A white-box test may read the private headers of a library it links.
  plant("top/tests/top_test.cpp", "#include \"low_private.h\"");
  plant("top/CMakeLists.txt", "target_include_directories(top_tests PRIVATE ${PROJECT_SOURCE_DIR}/low/src)");
  plant("top/CMakeLists.txt", "target_link_libraries(top_tests PRIVATE orvo_low)");
  // An edge inside an if() CMake takes counts as any other.
  plant("top/CMakeLists.txt", "if(TRUE)\n  target_link_libraries(orvo_top PRIVATE orvo_low)\nendif()");
  plant("top/src/top.cpp", "#include <orvo/low/low.h>");
  const LayersRun run = run_check();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(PlantedTree, AnIncludeTheEdgesDoNotAllowIsNamedWithWhatToDo) {
  struct Case {
    const char* what;
    std::vector<Plant> plants;
    std::string line;
  };
  const Case cases[] = {
      {"a library it does not link at all, where the edge may go",
       {{"mid/src/mid.cpp", "#include \"orvo/other/other.h\""}},
       "mid/src/mid.cpp: #include \"orvo/other/other.h\": orvo_mid does not link orvo_other (it does not reach it at "
       "all): add orvo_other to orvo_mid's links (the edge points down and closes no cycle), or include a header of "
       "a library orvo_mid links"},
      {"a public header's include counts for its library, and the edge would point up",
       {{"mid/include/orvo/mid/mid.h", "#include \"orvo/top/top.h\""}},
       "mid/include/orvo/mid/mid.h: #include \"orvo/top/top.h\": orvo_mid does not link orvo_top (it does not reach "
       "it at all): an edge orvo_mid -> orvo_top would point up (layer mid -> layer top): include a header of a "
       "library orvo_mid links, or move the code it needs from orvo_top down into orvo_mid's layer or below"},
      {"a library reached only through another",
       {{"top/src/top.cpp", "#include \"orvo/low/low.h\""}},
       "top/src/top.cpp: #include \"orvo/low/low.h\": orvo_top does not link orvo_low (it reaches it only through "
       "other libraries): add orvo_low to orvo_top's links (the edge points down and closes no cycle), or include a "
       "header of a library orvo_top links"},
      {"an edge that would close a cycle within a layer",
       {{"other/CMakeLists.txt", "target_link_libraries(orvo_other PRIVATE orvo_mid)"},
        {"other/src/other.cpp", "#include \"orvo/mid/mid.h\""},
        {"mid/src/mid.cpp", "#include \"orvo/other/other.h\""}},
       "mid/src/mid.cpp: #include \"orvo/other/other.h\": orvo_mid does not link orvo_other (it does not reach it at "
       "all): an edge orvo_mid -> orvo_other would close the cycle orvo_mid -> orvo_other -> orvo_mid: include a "
       "header of a library orvo_mid links, or move the code it needs from orvo_other down into a library both may "
       "link"},
      {"another library's src/",
       {{"mid/src/mid.cpp", "#include \"../../low/src/low_private.h\""}},
       "mid/src/mid.cpp: #include \"../../low/src/low_private.h\": a header of orvo_low's src/ "
       "(low/src/low_private.h), which orvo_mid may not include (make it a public header of orvo_low, or include a "
       "public one)"},
      {"a test, of a library it does not link",
       {{"top/tests/top_test.cpp", "#include \"orvo/other/other.h\""}},
       "top/tests/top_test.cpp: #include \"orvo/other/other.h\": top_tests does not link orvo_other (it does not "
       "reach it at all): add orvo_other to top_tests's links (the edge points down and closes no cycle), or include "
       "a header of a library top_tests links"},
      {"an angle-bracket include resolves through the same folders",
       {{"top/src/top.cpp", "#include <orvo/low/low.h>"}},
       "top/src/top.cpp: #include <orvo/low/low.h>: orvo_top does not link orvo_low (it reaches it only through "
       "other libraries): add orvo_low to orvo_top's links (the edge points down and closes no cycle), or include a "
       "header of a library orvo_top links"},
      {"a source added with target_sources()",
       {{"mid/CMakeLists.txt", "target_sources(orvo_mid PRIVATE src/extra.cpp)"},
        {"mid/src/extra.cpp", "#include \"orvo/low/low.h\"\n#include \"orvo/other/other.h\""}},
       "mid/src/extra.cpp: #include \"orvo/other/other.h\": orvo_mid does not link orvo_other (it does not reach it "
       "at all): add orvo_other to orvo_mid's links (the edge points down and closes no cycle), or include a header "
       "of a library orvo_mid links"},
      {"an edge inside if(FALSE) is no edge",
       {{"top/CMakeLists.txt", "if(FALSE)\n  target_link_libraries(orvo_top PRIVATE orvo_low)\nendif()"},
        {"top/src/top.cpp", "#include \"orvo/low/low.h\""}},
       "top/src/top.cpp: #include \"orvo/low/low.h\": orvo_top does not link orvo_low (it reaches it only through "
       "other libraries): add orvo_low to orvo_top's links (the edge points down and closes no cycle), or include a "
       "header of a library orvo_top links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_findings(c.plants, {c.line});
  }
}

TEST_F(PlantedTree, AnEdgeAgainstTheLayersIsNamedWithWhatToDo) {
  struct Case {
    const char* what;
    std::vector<Plant> plants;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a cycle within one layer",
       {{"other/CMakeLists.txt", "target_link_libraries(orvo_other PRIVATE orvo_mid)"},
        {"other/src/other.cpp", "#include \"orvo/mid/mid.h\""},
        {"mid/CMakeLists.txt", "target_link_libraries(orvo_mid PRIVATE orvo_other)"},
        {"mid/src/mid.cpp", "#include \"orvo/other/other.h\""}},
       {"mid/CMakeLists.txt: a cycle of links, orvo_mid -> orvo_other -> orvo_mid: CMake links it, but no layer can "
        "lie below itself; drop the edge that points up, and move what the lower target needs from the higher one "
        "down into it or into a library both may link"}},
      {"an edge up that closes a cycle (the lowest library on the one above it)",
       {{"low/CMakeLists.txt", "target_link_libraries(orvo_low PRIVATE orvo_mid)"},
        {"low/src/low.cpp", "#include \"orvo/mid/mid.h\""}},
       {"low/CMakeLists.txt: a cycle of links, orvo_low -> orvo_mid -> orvo_low: CMake links it, but no layer can lie "
        "below itself; drop the edge that points up, and move what the lower target needs from the higher one down "
        "into it or into a library both may link",
        "low/CMakeLists.txt: the edge orvo_low -> orvo_mid points up (layer low -> layer mid, layers.txt): drop it, "
        "and move what orvo_low needs from orvo_mid down into orvo_low's layer or below"}},
      {"an edge up that closes no cycle",
       {{"other/CMakeLists.txt", "target_link_libraries(orvo_other PUBLIC orvo_top)"},
        {"other/include/orvo/other/other.h", "#include \"orvo/top/top.h\""}},
       {"other/CMakeLists.txt: the edge orvo_other -> orvo_top points up (layer mid -> layer top, layers.txt): drop "
        "it, and move what orvo_other needs from orvo_top down into orvo_other's layer or below"}},
      {"Qt in the closure of the layers below the view, through a private edge",
       {{"low/CMakeLists.txt", "target_link_libraries(orvo_low PRIVATE Qt6::Widgets)"}},
       {"low/CMakeLists.txt: orvo_low reaches Qt6::Widgets (orvo_low -> Qt6::Widgets), but nothing of layer mid or "
        "below may reach Qt6::* (layers.txt): drop the edge, or move the code that needs it up into a layer above",
        "mid/CMakeLists.txt: orvo_mid reaches Qt6::Widgets (orvo_mid -> orvo_low -> Qt6::Widgets), but nothing of "
        "layer mid or below may reach Qt6::* (layers.txt): drop the edge, or move the code that needs it up into a "
        "layer above"}},
      {"an edge none of the target's files uses",
       {{"top/CMakeLists.txt", "target_link_libraries(orvo_top PUBLIC orvo_other)"}},
       {"top/CMakeLists.txt: orvo_top links orvo_other, but none of its files includes a header of orvo_other: drop "
        "the edge, which only widens the include path"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_findings(c.plants, c.lines);
  }
}

// An edge is PUBLIC exactly when a public header of the target includes a
// header of the library, directly or through another public header of its own.
TEST_F(PlantedTree, APublicEdgeIsOneAPublicHeaderNeeds) {
  plant("mid/include/orvo/mid/mid.h", "#include \"orvo/mid/detail.h\"");
  dir_.write_file("mid/include/orvo/mid/detail.h", "#pragma once\n#include \"orvo/low/low.h\"\n");
  plant("mid/CMakeLists.txt", "target_link_libraries(orvo_mid PUBLIC orvo_low)");
  const LayersRun run = run_check();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(PlantedTree, AnEdgeOnTheWrongSideIsNamedWithWhatToDo) {
  struct Case {
    const char* what;
    std::vector<Plant> plants;
    std::string line;
  };
  const Case cases[] = {
      {"a PUBLIC edge only a source needs",
       {{"mid/CMakeLists.txt", "target_link_libraries(orvo_mid PUBLIC orvo_low)"}},
       "mid/CMakeLists.txt: orvo_mid links orvo_low PUBLIC, but none of its public headers includes a header of "
       "orvo_low: make the edge private (orvo_add_library's DEPS, not PUBLIC_DEPS), so it does not reach the include "
       "path of everyone who links orvo_mid"},
      {"a PUBLIC edge only a private header needs",
       {{"mid/CMakeLists.txt", "target_link_libraries(orvo_mid PUBLIC orvo_low)"},
        {"mid/src/mid_detail.h", "#pragma once\n#include \"orvo/low/low.h\""},
        {"mid/src/mid.cpp", "#include \"mid_detail.h\""}},
       "mid/CMakeLists.txt: orvo_mid links orvo_low PUBLIC, but none of its public headers includes a header of "
       "orvo_low: make the edge private (orvo_add_library's DEPS, not PUBLIC_DEPS), so it does not reach the include "
       "path of everyone who links orvo_mid"},
      {"a PRIVATE edge a public header needs",
       {{"mid/include/orvo/mid/mid.h", "#include \"orvo/low/low.h\""}},
       "mid/CMakeLists.txt: orvo_mid links orvo_low PRIVATE, but a public header of orvo_mid includes a header of "
       "orvo_low: make the edge public (orvo_add_library's PUBLIC_DEPS), so every user of that header can compile "
       "it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_findings(c.plants, {c.line});
  }
}

TEST_F(PlantedTree, AnExceptionCountsForTheHeaderItNamesAndGoesWhenUnused) {
  plant("layers.txt", "allow orvo_mid low/src/low_private.h the planted reason");
  // Named: allowed. Another header of the same folder: not.
  expect_findings({{"mid/src/mid.cpp", "#include \"../../low/src/low_private.h\""},
                   {"mid/src/mid.cpp", "#include \"../../low/src/low_other.h\""}},
                  {"mid/src/mid.cpp: #include \"../../low/src/low_other.h\": a header of orvo_low's src/ "
                   "(low/src/low_other.h), which orvo_mid may not include (make it a public header of orvo_low, or "
                   "include a public one)"});
  expect_findings({}, {"layers.txt: allow orvo_mid low/src/low_private.h, which orvo_mid no longer includes as a "
                       "private header: remove the line"});
}

TEST_F(PlantedTree, WhatItCannotReadStopsIt) {
  struct Case {
    const char* what;
    Plant plant;
    std::string err;
  };
  const Case cases[] = {
      {"a misspelt target",
       {"top/CMakeLists.txt", "target_link_libraries(orvo_top PUBLIC orvo_mdi)"},
       "check-layers: cannot read the build: top/CMakeLists.txt: orvo_top: LINK_LIBRARIES links orvo_mdi, which is "
       "no target of the tree\n"},
      {"a generator expression it does not know",
       {"top/CMakeLists.txt", "target_link_libraries(orvo_top PRIVATE $<$<CONFIG:Debug>:orvo_low>)"},
       "check-layers: cannot read the build: top/CMakeLists.txt: orvo_top: LINK_LIBRARIES holds "
       "$<$<CONFIG:Debug>:orvo_low>, a generator expression check-layers does not read\n"},
      {"a line of layers.txt it does not know",
       {"layers.txt", "layer"},
       "check-layers: cannot read the build: layers.txt:5: cannot read 'layer' (the file's head says what its lines "
       "are)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = orvo::base::read_file(dir_ / c.plant.file).value_or("");
    plant(c.plant.file, c.plant.line);
    const LayersRun run = run_check();
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, c.err);
    dir_.write_file(c.plant.file, before);
  }
}

TEST_F(PlantedTree, ATargetInNoLayerStopsIt) {
  dir_.write_file("layers.txt", "layer low low\nlayer mid mid\nlayer top top\n");
  const LayersRun run = run_check();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err,
            "check-layers: cannot read the build: other/CMakeLists.txt: orvo_other lies in no layer of layers.txt "
            "(other/src): add its folder to the layer it belongs to\n");
}

}  // namespace
