// scripts/check-layers on a small planted CMake tree, configured for real:
// clean, it passes; each kind of include the link edges do not allow, each
// edge against the layers (a cycle, an edge that points up, Qt below the
// view, an edge nothing uses, test code in the product) fails with the line
// that names it and says what to do; forms a reader of CMake files would
// miss (target_sources, an edge inside if(FALSE) or below the graph's call,
// an angle-bracket include, Qt by flag or folder, a header-only test
// library, a library off the helper, a header no target owns) are judged
// like any other; an exception counts only where it lets a finding pass;
// what it cannot read, and a library in no layer, stops it.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvo/base/read_file.h"
#include "orvo/test/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Holds the script's exit status, or -1 when it did not exit normally, and everything it wrote to
// standard error. Only standard error is kept.
struct LayersRun {
  int status = -1;
  std::string err;
};

// A planted file's line, for a table of cases.
struct Plant {
  // The path is relative to the planted tree's root. The line is appended to the file with a
  // newline.
  const char* file;
  std::string line;
};

// Four libraries in layers low < mid (mid, other) < top: mid links low, top
// links mid, and top's tests link top. planted_library is the tree's own
// helper in small; the check reads what CMake made of it, not its spelling.
class PlantedTree : public ::testing::Test {
 protected:
  // The top CMakeLists defines planted_library. It makes orvo_<name> with an orvo::<name> alias,
  // marks the target as declared by orvo_add_library, and gives it a public include/ and a private
  // src/. It also defines an imported Qt6::Widgets whose include folder is created in the build
  // folder. It adds the four subfolders before the graph module is included and asked to write
  // orvo_target_graph.json. The target-graph test of an edge declared after that call relies on
  // the edge still being seen.
  PlantedTree() {
    dir_.write_file("CMakeLists.txt",
                    "cmake_minimum_required(VERSION 3.25)\n"
                    "project(planted LANGUAGES CXX)\n"
                    "function(planted_library name)\n"
                    "  cmake_parse_arguments(ARG \"\" \"\" \"PUBLIC_DEPS;DEPS\" ${ARGN})\n"
                    "  add_library(orvo_${name} STATIC src/${name}.cpp)\n"
                    "  add_library(orvo::${name} ALIAS orvo_${name})\n"
                    "  set_property(TARGET orvo_${name} PROPERTY ORVO_DECLARED_BY orvo_add_library)\n"
                    "  target_include_directories(orvo_${name} PUBLIC include PRIVATE src)\n"
                    "  target_link_libraries(orvo_${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})\n"
                    "endfunction()\n"
                    "add_library(Qt6::Widgets INTERFACE IMPORTED)\n"
                    "file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/qt6/QtWidgets)\n"
                    "set_target_properties(Qt6::Widgets PROPERTIES\n"
                    "  INTERFACE_INCLUDE_DIRECTORIES ${PROJECT_BINARY_DIR}/qt6/QtWidgets)\n"
                    "add_subdirectory(low)\nadd_subdirectory(other)\nadd_subdirectory(mid)\nadd_subdirectory(top)\n"
                    "include(" +
                        std::string(ORVO_SOURCE_DIR) +
                        "/cmake/OrvoTargetGraph.cmake)\n"
                        "orvo_write_target_graph_when_final(${PROJECT_BINARY_DIR}/orvo_target_graph.json)\n");
    dir_.write_file("layers.txt",
                    "layer low low\nlayer mid mid other\nlayer top top\n"
                    "never Qt6::* up to mid\n");
    // Dependencies go through DEPS, so every baseline edge is PRIVATE: mid links low, and top
    // links mid. An empty deps string leaves DEPS with no items.
    library("low", "");
    library("other", "");
    library("mid", "orvo::low");
    library("top", "orvo::mid");
    // These includes give each baseline edge a file that uses it. Without them the clean tree
    // would already report "an edge none of the target's files uses".
    plant("mid/src/mid.cpp", "#include \"orvo/low/low.h\"");
    plant("top/src/top.cpp", "#include \"orvo/mid/mid.h\"");
    // Two private headers of low: one for the src/ cases, and both for the exception test, which
    // allows one header and not the other.
    dir_.write_file("low/src/low_private.h", "#pragma once\n");
    dir_.write_file("low/src/low_other.h", "#pragma once\n");
    // top_tests is the test executable. It links only orvo::top, so a test reaching any other
    // library is an unlinked include.
    dir_.write_file("top/tests/top_test.cpp", "#include \"orvo/top/top.h\"\n");
    plant("top/CMakeLists.txt",
          "add_executable(top_tests tests/top_test.cpp)\ntarget_link_libraries(top_tests PRIVATE orvo::top)");
  }

  // Writes a library's CMakeLists, a public header at include/orvo/<name>/<name>.h and a source
  // file that includes that header.
  void library(const std::string& name, const std::string& deps) {
    dir_.write_file(name + "/CMakeLists.txt", "planted_library(" + name + " DEPS " + deps + ")\n");
    dir_.write_file(name + "/include/orvo/" + name + "/" + name + ".h", "#pragma once\n");
    dir_.write_file(name + "/src/" + name + ".cpp", "#include \"orvo/" + name + "/" + name + ".h\"\n");
  }

  // Adds a line to a file of the planted tree.
  void plant(const std::string& file, const std::string& line) {
    // An absent file reads as empty, so planting into a file that does not exist yet creates it.
    const std::string before = orvo::base::read_file(dir_ / file).value_or("");
    dir_.write_file(file, before + line + "\n");
  }

  LayersRun run_check() {
    // Standard output is discarded and standard error goes to check.err in the tree's root, so the
    // run's result is whatever the script wrote there.
    const fs::path err = dir_ / "check.err";
    const std::string command = "python3 '" + std::string(ORVO_SOURCE_DIR) + "/scripts/check-layers' --root '" +
                                dir_.path().string() + "' >/dev/null 2>'" + err.string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    LayersRun run;
    // The exit status tells a clean tree from one with findings or one the script could not read.
    // Expect 0 for clean, 1 for findings and 2 for "cannot read".
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = orvo::base::read_file(err).value_or("");
    return run;
  }

  // Plants the lines, runs the check, then puts the files back (a planted
  // new file goes again).
  LayersRun run_planted(const std::vector<Plant>& plants) {
    // For each plant, this records the file's content before the change, or nullopt when the file
    // did not exist yet.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const Plant& p : plants) {
      const fs::path file = dir_ / p.file;
      // The content is saved before each plant. When one file is planted twice, its first entry
      // holds the true original. The reverse restore below then writes that original last.
      saved.emplace_back(p.file,
                         fs::exists(file) ? orvo::base::read_file(file).value_or("") : std::optional<std::string>());
      plant(p.file, p.line);
    }
    const LayersRun run = run_check();
    // Restoring in reverse undoes later plants before earlier ones. For example, mid.cpp planted
    // twice ends with its first saved content.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second) {
        dir_.write_file(it->first, *it->second);
      } else {
        // A file that did not exist before is removed. Folders that were created to hold it are
        // not.
        fs::remove(dir_ / it->first);
      }
    }
    return run;
  }

  // Plants the lines, expects these findings and nothing else, then puts the
  // files back.
  void expect_findings(const std::vector<Plant>& plants, const std::vector<std::string>& lines) {
    const LayersRun run = run_planted(plants);
    std::string expected;
    // The expected stderr is exactly each finding prefixed with "check-layers: ", then one count
    // line. For example, two findings end with "check-layers: 2 finding(s) ...". Because the match
    // is exact, any extra finding or a different order fails.
    for (const std::string& line : lines) expected += "check-layers: " + line + "\n";
    expected += "check-layers: " + std::to_string(lines.size()) +
                " finding(s) (the layers and their rules: layers.txt and scripts/check-layers)\n";
    // Status 1 marks findings. Trees the script cannot read exit 2 instead, as the later tests
    // expect.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, expected);
  }

  // The build folder as the check names it (CMake's own spelling of it).
  std::string build_dir() const { return fs::canonical(dir_.path()).string() + "/build"; }

  // Each test gets its own planted tree, so plants made with plant() outside run_planted last only
  // to the end of that test.
  orvo::testing::TempDir dir_;
};

// Every form here must pass with an empty stderr.
TEST_F(PlantedTree, IncludesOfWhatATargetLinksPass) {
  // The public header includes low, and the added PUBLIC edge makes that allowed.
  plant("mid/include/orvo/mid/mid.h", "#include \"orvo/low/low.h\"");
  plant("mid/CMakeLists.txt", "target_link_libraries(orvo_mid PUBLIC orvo_low)");
  // A white-box test may read the private headers of a library it links.
  plant("top/tests/top_test.cpp", "#include \"low_private.h\"");
  // The test reads low's private header through low's src/ folder on its include path plus a
  // direct link to orvo_low.
  plant("top/CMakeLists.txt", "target_include_directories(top_tests PRIVATE ${PROJECT_SOURCE_DIR}/low/src)");
  plant("top/CMakeLists.txt", "target_link_libraries(top_tests PRIVATE orvo_low)");
  // An edge inside an if() CMake takes counts as any other.
  plant("top/CMakeLists.txt", "if(TRUE)\n  target_link_libraries(orvo_top PRIVATE orvo_low)\nendif()");
  plant("top/src/top.cpp", "#include <orvo/low/low.h>");
  const LayersRun run = run_check();
  EXPECT_EQ(run.status, 0) << run.err;
  // With no findings there is no count line either, so stderr is empty.
  EXPECT_EQ(run.err, "");
}

TEST_F(PlantedTree, AnIncludeTheEdgesDoNotAllowIsNamedWithWhatToDo) {
  struct Case {
    const char* what;
    std::vector<Plant> plants;
    std::string line;
  };
  // Each case yields one finding. The advice depends on where the edge would go: down with no
  // cycle means adding the link; up means moving the code down; closing a cycle means moving the
  // code into a library both may link. A private src/ header is reported as private whether or not
  // its library is linked. When it is not linked, the advice adds the link.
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
       "(low/src/low_private.h), which orvo_mid may not include (make it public in orvo_low, or include a public "
       "one)"},
      {"another library's src/, not linked: named private first, since a link alone would not do",
       {{"top/src/top.cpp", "#include \"../../low/src/low_private.h\""}},
       "top/src/top.cpp: #include \"../../low/src/low_private.h\": a header of orvo_low's src/ "
       "(low/src/low_private.h), which orvo_top may not include (make it public in orvo_low (then link orvo_low), "
       "or include a public one)"},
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
  // run_planted restores every planted file after each case, so every case starts from the same
  // baseline tree.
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
  // Some cases expect several findings in a fixed order. An up-edge that closes a cycle gives the
  // cycle finding first and the up-edge finding second. For Qt on low, the count is 2 because mid
  // links low: Qt reaches orvo_low and orvo_mid, and top lies above the limit.
  const Case cases[] = {
      {"a cycle within one layer",
       {{"other/CMakeLists.txt", "target_link_libraries(orvo_other PRIVATE orvo_mid)"},
        {"other/src/other.cpp", "#include \"orvo/mid/mid.h\""},
        {"mid/CMakeLists.txt", "target_link_libraries(orvo_mid PRIVATE orvo_other)"},
        {"mid/src/mid.cpp", "#include \"orvo/other/other.h\""}},
       {"mid/CMakeLists.txt: a cycle of links, orvo_mid -> orvo_other -> orvo_mid: CMake links it, but no layer can "
        "lie below itself; all of it lies in layer mid, so no edge points up: drop one of these, orvo_mid -> "
        "orvo_other, orvo_other -> orvo_mid, and move what its first target needs from its second down into the "
        "first or into a library both may link"}},
      {"an edge up that closes a cycle (the lowest library on the one above it)",
       {{"low/CMakeLists.txt", "target_link_libraries(orvo_low PRIVATE orvo_mid)"},
        {"low/src/low.cpp", "#include \"orvo/mid/mid.h\""}},
       {"low/CMakeLists.txt: a cycle of links, orvo_low -> orvo_mid -> orvo_low: CMake links it, but no layer can lie "
        "below itself; drop the edge that points up, orvo_low -> orvo_mid, and move what orvo_low needs from orvo_mid "
        "down into it or into a library both may link",
        "low/CMakeLists.txt: the edge orvo_low -> orvo_mid points up (layer low -> layer mid, layers.txt): drop it, "
        "and move what orvo_low needs from orvo_mid down into orvo_low's layer or below"}},
      {"an edge up that closes no cycle",
       {{"other/CMakeLists.txt", "target_link_libraries(orvo_other PUBLIC orvo_top)"},
        {"other/include/orvo/other/other.h", "#include \"orvo/top/top.h\""}},
       {"other/CMakeLists.txt: the edge orvo_other -> orvo_top points up (layer mid -> layer top, layers.txt): drop "
        "it, and move what orvo_other needs from orvo_top down into orvo_other's layer or below"}},
      {"Qt in the closure of the layers below the view, through a private edge: once, with whom it reaches",
       {{"low/CMakeLists.txt", "target_link_libraries(orvo_low PRIVATE Qt6::Widgets)"}},
       {"low/CMakeLists.txt: orvo_low links Qt6::Widgets, which brings Qt6::* to 2 targets of layer mid or below "
        "(orvo_low, orvo_mid), where layers.txt allows none: drop it, or move the code that needs it up into a layer "
        "above"}},
      {"Qt through an edge up: the edge that leaves the layers below is named",
       {{"mid/CMakeLists.txt", "target_link_libraries(orvo_mid PRIVATE orvo_top)"},
        {"mid/src/mid.cpp", "#include \"orvo/top/top.h\""},
        {"top/CMakeLists.txt", "target_link_libraries(orvo_top PRIVATE Qt6::Widgets)"}},
       {"mid/CMakeLists.txt: a cycle of links, orvo_mid -> orvo_top -> orvo_mid: CMake links it, but no layer can "
        "lie below itself; drop the edge that points up, orvo_mid -> orvo_top, and move what orvo_mid needs from "
        "orvo_top down into it or into a library both may link",
        "mid/CMakeLists.txt: orvo_mid links orvo_top (orvo_top -> Qt6::Widgets), which brings Qt6::* to 1 target of "
        "layer mid or below (orvo_mid), where layers.txt allows none: drop it, or move the code that needs it up "
        "into a layer above",
        "mid/CMakeLists.txt: the edge orvo_mid -> orvo_top points up (layer mid -> layer top, layers.txt): drop it, "
        "and move what orvo_mid needs from orvo_top down into orvo_mid's layer or below"}},
      {"an edge none of the target's files uses",
       {{"top/CMakeLists.txt", "target_link_libraries(orvo_top PUBLIC orvo_other)"}},
       {"top/CMakeLists.txt: orvo_top links orvo_other, but none of its files includes a header of orvo_other: drop "
        "the edge, which only widens the include path"}},
  };
  // The lines vector is passed whole, since these cases can have more than one finding.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_findings(c.plants, c.lines);
  }
}

// An edge is PUBLIC exactly when a public header of the target includes a
// header of the library, directly or through another public header of its own.
TEST_F(PlantedTree, APublicEdgeIsOneAPublicHeaderNeeds) {
  // mid.h reaches low.h only through detail.h. The PUBLIC edge is still required, because a public
  // header needs it indirectly.
  plant("mid/include/orvo/mid/mid.h", "#include \"orvo/mid/detail.h\"");
  dir_.write_file("mid/include/orvo/mid/detail.h", "#pragma once\n#include \"orvo/low/low.h\"\n");
  plant("mid/CMakeLists.txt", "target_link_libraries(orvo_mid PUBLIC orvo_low)");
  // With the indirect include, the PUBLIC edge is correct, so nothing is reported.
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
  // Each case is checked for the edge's side only. A private header or a source using low does not
  // make a PUBLIC edge needed. A public header using low makes the baseline PRIVATE edge wrong.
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
                   "(low/src/low_other.h), which orvo_mid may not include (make it public in orvo_low, or include a "
                   "public one)"});
  // The first call restored mid.cpp, so no file includes low_private.h any more and the allow line
  // is reported as stale.
  expect_findings({}, {"layers.txt:5: allow orvo_mid low/src/low_private.h: stale, no file of orvo_mid includes it: "
                       "remove the line"});
}

TEST_F(PlantedTree, AnExceptionThatLetsNothingPassIsNamedWithWhy) {
  struct Case {
    const char* what;
    const char* line;
    std::string finding;
  };
  // Each case names why its allow line lets nothing pass: the header is already allowed, the
  // target does not exist, or the file does not exist.
  const Case cases[] = {
      {"a public header of a library the target links", "allow orvo_top mid/include/orvo/mid/mid.h the planted reason",
       "layers.txt:5: allow orvo_top mid/include/orvo/mid/mid.h: stale, orvo_top may include it without the line "
       "(its own header, or a public one of a library it links): remove the line"},
      {"a misspelt target", "allow orvo_mdi low/src/low_private.h the planted reason",
       "layers.txt:5: allow orvo_mdi low/src/low_private.h: no target orvo_mdi in the build: name the target as "
       "CMake makes it (orvo_<area>_<lib>), or remove the line"},
      {"a header that is not there", "allow orvo_mid low/src/gone.h the planted reason",
       "layers.txt:5: allow orvo_mid low/src/gone.h: no file low/src/gone.h: name the header by its path from the "
       "top folder, or remove the line"},
  };
  // The line is no pass for the header it does not name: the include still fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the allow line and the include are planted through run_planted, so they are undone
    // after each case. The exception finding is expected before the include finding.
    expect_findings({{"layers.txt", c.line}, {"mid/src/mid.cpp", "#include \"../../low/src/low_private.h\""}},
                    {c.finding,
                     "mid/src/mid.cpp: #include \"../../low/src/low_private.h\": a header of orvo_low's src/ "
                     "(low/src/low_private.h), which orvo_mid may not include (make it public in orvo_low, or include "
                     "a public one)"});
  }
}

TEST_F(PlantedTree, FormsAReaderOfCMakeFilesWouldMissAreFindings) {
  struct Case {
    const char* what;
    std::vector<Plant> plants;
    std::vector<std::string> lines;
  };
  // The expected message names Qt's folder in this spelling: the canonical tree path plus
  // /build/qt6/QtWidgets.
  const std::string qt_folder = build_dir() + "/qt6/QtWidgets";
  // Each case hides an edge, a Qt use or an unowned header where only CMake's evaluated build
  // shows it. Each must still give the same finding as its plain form. Examples are an edge
  // planted at the end of the top CMakeLists after the graph call, and an include folder given as
  // a path.
  const Case cases[] = {
      {"an edge declared below the graph's call, at the end of the top folder",
       {{"CMakeLists.txt", "target_link_libraries(orvo_low PRIVATE Qt6::Widgets)"}},
       {"low/CMakeLists.txt: orvo_low links Qt6::Widgets, which brings Qt6::* to 2 targets of layer mid or below "
        "(orvo_low, orvo_mid), where layers.txt allows none: drop it, or move the code that needs it up into a layer "
        "above"}},
      {"Qt as a linker flag",
       {{"low/CMakeLists.txt", "target_link_libraries(orvo_low PRIVATE -lQt6Core)"}},
       {"low/CMakeLists.txt: orvo_low links -lQt6Core, which brings Qt6::* to 2 targets of layer mid or below "
        "(orvo_low, orvo_mid), where layers.txt allows none: drop it, or move the code that needs it up into a layer "
        "above"}},
      {"Qt's include folder given as a path",
       {{"mid/CMakeLists.txt", "target_include_directories(orvo_mid PRIVATE " + qt_folder + ")"}},
       {"mid/CMakeLists.txt: orvo_mid adds the include folder " + qt_folder +
        " (Qt6::Widgets's), which brings Qt6::* to 1 target of layer mid or below (orvo_mid), where layers.txt "
        "allows none: drop it, or move the code that needs it up into a layer above"}},
      {"a header-only library in a tests folder, linked from the product",
       {{"low/CMakeLists.txt",
         "add_library(orvo_test_writer INTERFACE)\ntarget_include_directories(orvo_test_writer INTERFACE "
         "tests/writer)"},
        {"low/tests/writer/writer.h", "#pragma once"},
        {"mid/CMakeLists.txt", "target_link_libraries(orvo_mid PRIVATE orvo_test_writer)"}},
       {"mid/CMakeLists.txt: the edge orvo_mid -> orvo_test_writer links test code into the product (every file of "
        "orvo_test_writer lies in a tests folder): drop it, and move what orvo_mid needs into a library of the "
        "product"}},
      {"a product library declared with plain add_library",
       {{"mid/CMakeLists.txt", "add_library(orvo_extra STATIC src/extra.cpp)"}, {"mid/src/extra.cpp", ""}},
       {"mid/CMakeLists.txt: orvo_extra is a library of the product declared without orvo_add_library: declare it "
        "with orvo_add_library (cmake/OrvoHelpers.cmake), which gives every product library its alias, its one "
        "published include/ folder and its private one"}},
      {"a header in a folder no target owns",
       {{"loose/loose.h", "#include \"orvo/top/top.h\""}},
       {"loose/loose.h: a header no target owns (none compiles a file beside it or in its folder, or declares an "
        "include folder that holds it), so nothing checks what it includes: move it into the folder of the library "
        "it belongs to (its include/ when it is public), or list it in that library's sources"}},
  };
  // Each case is restored by run_planted before the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_findings(c.plants, c.lines);
  }
}

TEST_F(PlantedTree, WhatItCannotReadStopsIt) {
  struct Case {
    const char* what;
    Plant plant;
    std::string err;
  };
  // Each case makes the build unreadable. The run must stop with status 2 and exactly the one
  // "cannot read the build" line, without the findings count line.
  const Case cases[] = {
      {"a misspelt target",
       {"top/CMakeLists.txt", "target_link_libraries(orvo_top PUBLIC orvo_mdi)"},
       "check-layers: cannot read the build: top/CMakeLists.txt: orvo_top: LINK_LIBRARIES links orvo_mdi, which is "
       "no target of the tree\n"},
      {"a generator expression it does not know",
       {"top/CMakeLists.txt", "target_link_libraries(orvo_top PRIVATE $<$<CONFIG:Debug>:orvo_low>)"},
       "check-layers: cannot read the build: top/CMakeLists.txt: orvo_top: LINK_LIBRARIES holds "
       "$<$<CONFIG:Debug>:orvo_low>, a generator expression check-layers does not read: write the item plainly "
       "(inside if() when it is for some builds only: if(CMAKE_BUILD_TYPE STREQUAL Debug)), or in a form it reads: "
       "$<BUILD_INTERFACE:...>, $<LINK_ONLY:...>, $<LINK_LIBRARY:feature,...>\n"},
      {"a line of layers.txt it does not know",
       {"layers.txt", "layer"},
       "check-layers: cannot read the build: layers.txt:5: cannot read 'layer' (the file's head says what its lines "
       "are)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // These cases plant a single line directly, so the file's content is saved and written back by
    // hand after the run.
    const std::string before = orvo::base::read_file(dir_ / c.plant.file).value_or("");
    plant(c.plant.file, c.plant.line);
    const LayersRun run = run_check();
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, c.err);
    // Restoring rewrites the file even when it did not exist before, which leaves an empty file in
    // place.
    dir_.write_file(c.plant.file, before);
  }
}

TEST_F(PlantedTree, ALibraryInNoLayerStopsItNamingTheFolderToAdd) {
  struct Case {
    const char* what;
    std::string layers;
    std::vector<Plant> plants;
    std::string err;
  };
  // The first layers text drops the other folder. In the second, mid is listed in layer low as a
  // whole folder while mid/src is in layer mid. The new mid/mirror library is then placed by
  // neither, as the expected message explains.
  const Case cases[] = {
      {"a library in no folder of layers.txt",
       "layer low low\nlayer mid mid\nlayer top top\n",
       {},
       "check-layers: cannot read the build: other/CMakeLists.txt: orvo_other lies in no layer of layers.txt: add "
       "other to the layer it belongs to in layers.txt\n"},
      {"a new library beside others in a folder that layers.txt lists as a whole",
       "layer low low mid\nlayer mid mid/src other\nlayer top top\n",
       {{"mid/CMakeLists.txt", "add_subdirectory(mirror)"},
        {"mid/mirror/CMakeLists.txt", "planted_library(mirror DEPS orvo::mid)"},
        {"mid/mirror/include/orvo/mirror/mirror.h", "#pragma once"},
        {"mid/mirror/src/mirror.cpp", "#include \"orvo/mirror/mirror.h\"\n#include \"orvo/mid/mid.h\""}},
       "check-layers: cannot read the build: mid/mirror/CMakeLists.txt: orvo_mirror lies in no layer of layers.txt "
       "(mid holds other folders of layers.txt, so it places only the files right in it, not a library beside "
       "them): add mid/mirror to the layer it belongs to in layers.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // layers.txt is replaced wholesale for each case, so its content is saved here and written
    // back after the run.
    const std::string layers = orvo::base::read_file(dir_ / "layers.txt").value_or("");
    dir_.write_file("layers.txt", c.layers);
    // run_planted restores the planted library files. It does not restore layers.txt, which is
    // written back on the next line.
    const LayersRun run = run_planted(c.plants);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, c.err);
    dir_.write_file("layers.txt", layers);
  }
}

}  // namespace
