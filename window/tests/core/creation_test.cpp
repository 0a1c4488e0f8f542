// Launcher::create: settings, kick notice, inputs, statuses and the first check.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "orvo/config/https_address.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/launcher/start/kick.h"
#include "orvo/window/test/harness.h"
#include "test_config.h"

namespace orvo::window::testing {
namespace {

namespace fs = std::filesystem;
using launcher::KickReason;
using window::BusyState;
using window::InputId;
using window::LauncherPage;
using window::ServiceLevel;
using window::SlotId;

// One row of the parameterized creation table: its name becomes the test's name, `given` is the
// kick reason handed to create, `folder` is put into the settings, and `kick_file` writes a kick
// file into the expected install folder before the Launcher is made.
struct CreationRow {
  std::string name;
  std::optional<KickReason> given;
  std::string folder;  // the settings' folder; "{dir}" stands for a folder in the temporary folder
  // When true, the kick file holds "kick login\n" and sits under the folder the row expects to
  // install into, so the Launcher only finds it if it resolves that folder.
  bool kick_file = false;
};

class Creation : public ::testing::TestWithParam<CreationRow> {};

TEST_P(Creation, NoticeInputsStatusesAndOneCheck) {
  const CreationRow& row = GetParam();
  Harness h;
  const fs::path chosen = h.dir / "games" / "Orvo here";
  const bool custom = row.folder == "{dir}";
  h.services.settings.account = "Ada";
  h.services.settings.folder = custom ? launcher::path_text(chosen) : row.folder;
  // Only "{dir}" rows expect the chosen folder; every other folder text, the empty one and the
  // blank "   " alike, expects the default h.dir / "Orvo".
  const fs::path install = custom ? chosen : h.dir / "Orvo";
  if (row.kick_file)
    h.dir.write_file(launcher::kick_file_path(install).lexically_relative(h.dir.path()), "kick login\n");

  const auto config = realm_config();
  window::Launcher& launcher = h.create(config, row.given);
  const auto& state = launcher.state();

  EXPECT_EQ(h.access().install_folder(), install);
  std::optional<KickReason> expected_reason = row.given;
  // A given reason wins over the file; the file alone yields LoggedInElsewhere. For example,
  // GivenReasonFileKept expects Banned, and NoReasonFile expects LoggedInElsewhere.
  if (!row.given && row.kick_file) expected_reason = KickReason::LoggedInElsewhere;
  ASSERT_EQ(state.notice.has_value(), expected_reason.has_value());
  if (expected_reason) {
    EXPECT_EQ(state.notice->reason, *expected_reason);
    EXPECT_FALSE(state.notice->standing);
  }
  // A given reason never reads (nor deletes) the kick file; without one the
  // read file is gone.
  EXPECT_EQ(h.services.kick_reads.size(), row.given ? 0u : 1u);
  // The file survives exactly when a reason was given. So GivenReasonFileKept still finds it,
  // while NoReasonFile and ChosenFolderFile see it removed after the read.
  if (row.kick_file) {
    EXPECT_EQ(fs::exists(launcher::kick_file_path(install)), row.given.has_value());
  }
  // The notice is not standing, so no Standing task is scheduled for it.
  EXPECT_FALSE(h.access().has_task(SlotId::Standing));

  // These are read before settle, while the first check still runs: both services say
  // "Checking..." and nothing from a check has landed yet.
  EXPECT_EQ(state.busy, BusyState::Checking);
  EXPECT_EQ(state.page, LauncherPage::SignIn);
  EXPECT_EQ(state.login_status, (window::ServiceStatus{"Checking...", ServiceLevel::Checking}));
  EXPECT_EQ(state.realm_manager_status, (window::ServiceStatus{"Checking...", ServiceLevel::Checking}));
  EXPECT_EQ(state.message_text, "");
  EXPECT_TRUE(state.realm_rows.empty());
  EXPECT_EQ(state.installed_version, 0u);
  EXPECT_FALSE(state.recheck_due || state.check_requested || state.code_sent || state.proton_prompt);
  // The progress object exists from creation and starts at an empty snapshot.
  ASSERT_TRUE(state.progress);
  EXPECT_EQ(state.progress->snapshot(), launcher::ProgressSnapshot{});

  // Walks every input spec: only the account and the install location are filled from the
  // settings, and every other field must stay empty.
  for (const auto& spec : window::input_specs) {
    std::string expected;
    if (spec.id == InputId::SignInAccount) expected = "Ada";
    if (spec.id == InputId::InstallLocation) expected = launcher::path_text(install);
    EXPECT_EQ(h.inputs.text(spec.id), expected) << static_cast<int>(spec.id);
  }
  EXPECT_EQ(h.inputs.listen_calls(), 1u);

  // The first check sits in the Operation slot until settle runs it; exactly one check request is
  // then expected.
  EXPECT_TRUE(h.access().has_task(SlotId::Operation));
  h.settle();
  const auto requests = h.check_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].folder, install);
  ASSERT_TRUE(requests[0].config);
  // The check carries the configuration given to create, matched here by its formatted service
  // address.
  EXPECT_EQ(config::format_https_address(requests[0].config->service()),
            config::format_https_address(config.service()));
  EXPECT_EQ(requests[0].setup.settings_folder, h.dir.path());
  EXPECT_EQ(launcher.state().busy, BusyState::Idle);
}

// The lambda turns each row's name into the test's name, so a failure names its row.
INSTANTIATE_TEST_SUITE_P(Rows, Creation,
                         ::testing::Values(CreationRow{"NoReasonNoFile", std::nullopt, "", false},
                                           CreationRow{"NoReasonFile", std::nullopt, "", true},
                                           CreationRow{"GivenReasonFileKept", KickReason::Banned, "", true},
                                           CreationRow{"BlankFolderIsDefault", std::nullopt, "   ", true},
                                           CreationRow{"ChosenFolderFile", std::nullopt, "{dir}", true},
                                           CreationRow{"ChosenFolderGivenReason", KickReason::Kicked, "{dir}", false}),
                         [](const auto& row_info) { return row_info.param.name; });

// Spec i must carry InputId i, because the specs are looked up by casting an InputId to an index,
// as the masked checks below do.
TEST(CreationInputs, SpecsAreInIdOrderWithTheirPlaceholders) {
  for (std::size_t i = 0; i < window::input_specs.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(window::input_specs[i].id), i);
  }
  EXPECT_EQ(window::input_specs[3].placeholder, "name@example.com");
  EXPECT_TRUE(window::input_specs[static_cast<std::size_t>(InputId::PasswordAgain)].masked);
  EXPECT_FALSE(window::input_specs[static_cast<std::size_t>(InputId::TwoFactorCode)].masked);
}

// Created with no configuration, the first check still runs once, but its request carries none.
TEST(CreationWithoutConfig, TheCheckGetsNone) {
  Harness h;
  h.create();
  h.settle();
  ASSERT_EQ(h.check_requests().size(), 1u);
  EXPECT_FALSE(h.check_requests()[0].config);
}

}  // namespace
}  // namespace orvo::window::testing
