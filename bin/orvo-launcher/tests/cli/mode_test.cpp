/*
 * Checks choose_mode against a table of argument lists. A first word of "kick" in any ASCII case,
 * followed by a second word, gives WindowStart with a KickReason. No arguments give a plain
 * WindowStart, and every other list gives CommandLine.
 */
#include "orvo/app/mode/mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvo::app {
namespace {

using launcher::KickReason;

struct ModeCase {
  std::vector<std::string> args;
  Mode mode;
};

TEST(ChooseMode, FollowsTheFirstTwoArguments) {
  // The reason word is matched after trimming spaces and folding case, and a third word is
  // ignored. An unrecognised reason still yields WindowStart with Unknown, while "kick" alone or a
  // longer first word falls to CommandLine.
  const std::vector<ModeCase> cases = {
      {{}, WindowStart{}},
      {{"KICK", "ban"}, WindowStart{KickReason::Banned}},
      {{"kick", "ban", "x"}, WindowStart{KickReason::Banned}},
      {{"kick", "frob"}, WindowStart{KickReason::Unknown}},
      {{"Kick", " Login "}, WindowStart{KickReason::LoggedInElsewhere}},
      {{"kick",
        "\xff"
        "ban"},
       WindowStart{KickReason::Unknown}},
      {{"kick"}, CommandLine{}},
      {{"kicks", "ban"}, CommandLine{}},
      {{"--client", "x", "update"}, CommandLine{}},
      // Only A-Z fold: the dotless capital I of some locales does not.
      {{"K\xC4\xB0"
        "CK",
        "ban"},
       CommandLine{}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(choose_mode(c.args), c.mode);
  }
}

}  // namespace
}  // namespace orvo::app
