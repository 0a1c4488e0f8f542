#pragma once
// Downloading the Proton runner: the latest release of the chosen build is
// fetched, its x86_64 archive checked against the release's SHA-512 file and
// unpacked into the "proton" folder beside the install folder.
//
// Trust model: what lands here is code the launcher later runs on purpose.
// It is accepted on a SHA-512 taken from the same release, and every request
// (redirects included) is https only, checked against the system trust store
// (curl's default CA bundle; never an embedded list, never verification off).
// The checksum guards against a broken transfer and a tampered file host; the
// release itself is trusted as far as the code-hosting service is.

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/http/agent.h"
#include "orvo/launcher/proton/proton_settings.h"
#include "orvo/launcher/transfer/progress.h"
#include "orvo/proto/patch_lists.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::launcher {

struct ProtonOptions {
  std::string release_address = std::string(latest_release_address);
  std::optional<std::string> ca_pem;  // tests: their own CA; none: the system store
  // A body that sends no byte for this long fails (text bodies: Http; the
  // archive: Io). Tests shorten it.
  std::chrono::milliseconds stall{60'000};
  // A body that trickles below this fails the same way.
  LowSpeedLimit low_speed{};
};

// Fetches, checks and unpacks the latest release into `target` (made with its
// parents) and gives the folder holding the `proton` program. Errors: Http,
// Proton, File, Io, WrongFile. progress.total becomes the archive's size,
// progress.done starts at 0 and grows by each chunk written.
Result<std::filesystem::path> install_proton(const std::filesystem::path& target, ProgressState& progress,
                                             const ProtonOptions& options = {});

// install_proton into proton_folder(install_folder), holding the install
// folder's lock (FolderLock) all the while when that folder is there:
// Locked when another holds it. A missing install folder is not made.
Result<std::filesystem::path> download_proton(const std::filesystem::path& install_folder, ProgressState& progress,
                                              const ProtonOptions& options = {});

// The folder "proton" beside the install folder (in its parent), a trailing
// separator or a relative folder notwithstanding.
std::filesystem::path proton_folder(const std::filesystem::path& install_folder);

// The entry of `folder` holding a regular file "proton" with the highest
// version_numbers (equal ones: the later in the listing); none when there is
// none or the folder cannot be listed.
std::optional<std::filesystem::path> find_proton(const std::filesystem::path& folder);

// The runs of ASCII digits of the path's last name, each as a u32; a run too
// large for a u32 is skipped. "Proton9-20" gives {9, 20}.
std::vector<std::uint32_t> version_numbers(const std::filesystem::path& path);

// One name that stays in its folder: a safe relative path without "/".
bool is_safe_single_name(std::string_view name);

// The first asset with a safe name longer than six characters that ends with
// ".tar.gz" and contains "x86_64".
const proto::Asset* pick_archive_asset(const proto::LatestRelease& release);

// The asset named exactly as the archive without ".tar.gz" plus ".sha512sum".
const proto::Asset* pick_checksum_asset(const proto::LatestRelease& release, const proto::Asset& archive);

// The checksum text's first White_Space-separated word, ASCII lower-cased;
// "" when there is none.
std::string expected_digest(std::string_view checksum_text);

}  // namespace orvo::launcher
