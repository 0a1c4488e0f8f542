#include "orvo/launcher/self_update/self_update.h"

#include "log_targets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "orvo/base/quote.h"
#include "orvo/base/side_file.h"
#include "orvo/base/utf8.h"
#include "orvo/launcher/program_path/program_path.h"
#include "orvo/launcher/start/process.h"
#include "orvo/launcher/transfer/digest.h"
#include "orvo/launcher/transfer/download.h"
#include "orvo/launcher/transfer/lists.h"
#include "orvo/log/log.h"
#include "orvo/proto/patch_paths.h"
#include "orvo/proto/safe_path.h"

namespace fs = std::filesystem;

namespace orvo::launcher {
namespace {

constexpr int old_numbered_names = 7;

LauncherError file_error(const fs::path& path, std::error_code code) {
  return LauncherError::File{path, io_error_from_code(code)};
}

bool is_https(std::string_view address) {
  const auto colon = address.find(':');
  if (colon != 5) return false;
  constexpr std::string_view https = "https";
  for (std::size_t i = 0; i < https.size(); ++i) {
    char c = address[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != https[i]) return false;
  }
  return true;
}

// Only the read, write and execute bits: set-user-id, set-group-id and
// sticky are never given to downloaded code. Set through a descriptor of the
// regular file itself, so a link put at L.new never makes its target
// executable. Either step failing is File{to}: the new file is what could
// not be made ready.
Result<void> copy_permissions(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0)
    return std::unexpected(file_error(to, std::error_code(errno, std::generic_category())));
  // Read only: fchmod needs no write permission, and an L.new already given
  // L's r-x bits by an earlier, failed swap must still be taken.
  auto fd = base::open_regular_file(to, O_RDONLY);
  if (!fd) return std::unexpected(file_error(to, fd.error()));
  if (::fchmod(fd->get(), st.st_mode & 0777) != 0)
    return std::unexpected(file_error(to, std::error_code(errno, std::generic_category())));
  return {};
}

// Puts the verified L.new at L, with the old file moved aside first; the
// folder is synced before this reports the new build in place.
Result<SelfUpdateOutcome> swap_in(const fs::path& launcher, const fs::path& fresh) {
  if (auto copied = copy_permissions(launcher, fresh); !copied) return std::unexpected(copied.error());
  auto old = move_aside(launcher);
  if (!old) return std::unexpected(old.error());
  std::error_code error;
  fs::rename(fresh, launcher, error);
  if (error) {
    std::error_code ignored;
    fs::rename(*old, launcher, ignored);
    return std::unexpected(file_error(launcher, error));
  }
  if (auto synced = base::sync_folder(launcher.parent_path()); !synced)
    return std::unexpected(file_error(launcher, synced.error()));
  return SelfUpdateOutcome::Updated{launcher};
}

// The build's name is a path below the patch base's launcher folder: one
// that climbs out ("../x") or starts at the root would fetch another file.
bool safe_build_name(const proto::LauncherBuild& build) { return proto::is_safe_relative_path(build.name); }

}  // namespace

Result<SelfUpdateOutcome> self_update(const PatchSource& source, std::string_view patch_base, ProgressState& progress) {
  auto launcher = launcher_path();
  if (!launcher) return std::unexpected(launcher.error());
  return self_update_at(*launcher, source, patch_base, progress);
}

Result<SelfUpdateOutcome> self_update_at(const fs::path& launcher, const PatchSource& source,
                                         std::string_view patch_base, ProgressState& progress) {
  // Over plain http the list, its digest and the build would all come from
  // whoever sits on the path.
  if (!is_https(patch_base)) {
    ORVO_WARN(self_update_target,
              "the patch server is not reached over https: the launcher does not update itself from it");
    return SelfUpdateOutcome::NotOffered{};
  }

  auto launchers = fetch_launchers(source, proto::launchers_path);
  if (!launchers) return SelfUpdateOutcome::NotOffered{};
  const proto::LauncherBuild* build = proto::find_platform_build(launchers->builds);
  if (build == nullptr) return SelfUpdateOutcome::NotOffered{};
  if (!safe_build_name(*build)) {
    ORVO_WARN(self_update_target,
              "the offered launcher build's name {} leaves the patch server's launcher folder: "
              "the launcher does not update itself from it",
              base::quote_text(build->name));
    return SelfUpdateOutcome::NotOffered{};
  }

  // Held from the look at L to the swap: another launcher's update may have
  // moved L aside that very moment, or be filling L.new.
  auto lock = take_self_update_lock(launcher);
  if (!lock && std::holds_alternative<LauncherError::Locked>(lock.error())) {
    ORVO_INFO(self_update_target, "another launcher is updating this one: leaving it to that one");
    return SelfUpdateOutcome::Busy{};
  }

  std::error_code error;
  const auto length = fs::file_size(launcher, error);
  if (error) return std::unexpected(file_error(launcher, error));
  if (length == build->size) {
    auto hash = file_sha256(launcher, build->size);
    if (!hash) return std::unexpected(LauncherError::File{launcher, hash.error()});
    if (*hash == build->sha256) return SelfUpdateOutcome::UpToDate{};
  }
  // A folder where the lock cannot be made cannot take the new build either;
  // that only matters now that L must be replaced.
  if (!lock) return std::unexpected(lock.error());

  ORVO_INFO(self_update_target, "a new launcher: downloading it");
  const fs::path fresh = base::with_added_extension(launcher, "new");
  auto downloaded =
      download_whole_file(fresh, proto::launcher_build_path(*build), build->size, build->sha256, source, progress);
  if (!downloaded) return std::unexpected(downloaded.error());
  return swap_in(launcher, fresh);
}

Result<FolderLock> take_self_update_lock(const fs::path& launcher) {
  fs::path folder = launcher.parent_path();
  if (folder.empty()) folder = ".";
  return FolderLock::take(folder, launcher.filename().native() + ".lock",
                          LockTaker{.target = self_update_target, .work = "updating the launcher"});
}

Result<fs::path> move_aside(const fs::path& path) {
  std::error_code last;
  for (int n = 0; n <= old_numbered_names; ++n) {
    fs::path candidate = base::with_added_extension(path, n == 0 ? std::string("old") : "old." + std::to_string(n));
    std::error_code ignored;
    fs::remove(candidate, ignored);
    std::error_code error;
    fs::rename(path, candidate, error);
    if (!error) return candidate;
    last = error;
  }
  return std::unexpected(file_error(path, last));
}

Result<void> restart_launcher(const fs::path& path) {
  const auto arguments = original_arguments();
  return restart_launcher_with(path, arguments);
}

Result<void> restart_launcher_with(const fs::path& path, std::span<const std::string> arguments) {
  ProcessCommand command;
  // The file at path, never a program of that name found on the PATH.
  command.program = path.has_parent_path() ? path : fs::path(".") / path;
  command.argv0 = path.string();
  command.arguments.assign(arguments.begin(), arguments.end());
  auto child = spawn_process(command);
  if (!child) return std::unexpected(LauncherError::File{path, child.error()});
  return {};  // the handle goes; the new launcher runs on by itself
}

void remove_leftovers() {
  auto launcher = launcher_path();
  if (launcher) remove_leftovers_at(*launcher);
}

void remove_leftovers_at(const fs::path& launcher) {
  const std::string own = launcher.filename().native();
  if (own.empty() || !base::is_valid_utf8(own)) return;
  fs::path folder = launcher.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return;
    const fs::path& entry = it->path();
    const std::string name = entry.filename().native();
    if (!base::is_valid_utf8(name) || name.size() <= own.size() || !name.starts_with(own)) continue;
    if (!same_path(strip_old_suffixes(entry), launcher)) continue;
    std::error_code kind_error;
    if (!it->is_regular_file(kind_error) || kind_error) continue;
    std::error_code ignored;
    fs::remove(entry, ignored);
  }
}

}  // namespace orvo::launcher
