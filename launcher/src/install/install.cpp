#include "orvo/launcher/install/install.h"

#include "log_targets.h"
#include "put_files_sync.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "orvo/launcher/install/file_jobs.h"
#include "orvo/launcher/install/folder_lock.h"
#include "orvo/launcher/transfer/download.h"
#include "orvo/launcher/transfer/lists.h"
#include "orvo/launcher/transfer/side_file.h"
#include "orvo/launcher/transfer/version_file.h"
#include "orvo/log/log.h"
#include "orvo/proto/patch_paths.h"
#include "orvo/proto/safe_path.h"

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;

// Deletes a file the way unlink does: a link goes itself, a folder is a
// failure (never removed even when empty).
enum class Deleted { Yes, NotThere };
std::expected<Deleted, IoError> delete_file(const fs::path& path) {
  if (::unlink(path.c_str()) == 0) return Deleted::Yes;
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) return Deleted::NotThere;
  return std::unexpected(io_error_from_errno(err));
}

// Makes the root and takes its lock.
Result<FolderLock> claim_root(const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(LauncherError::File{root, io_error_from_code(ec)});
  return FolderLock::take(root);
}

Result<void> check_paths(const proto::PatchManifest& manifest) {
  for (const proto::Change& change : manifest.changes)
    if (!proto::is_safe_change_path(change)) return std::unexpected(LauncherError::UnsafePath{change.path});
  return {};
}

// The lock file is the install's own, never the game's: a list that put or
// removed it would have the pass replace or delete the lock it holds.
void leave_lock_file_alone(proto::PatchManifest& manifest) {
  std::erase_if(manifest.changes, [&manifest](const proto::Change& change) {
    if (change.path != lock_file_name) return false;
    ORVO_WARN(install_target, "patch {} names {}, the install folder's lock: left alone", manifest.version,
              change.path);
    return true;
  });
}

// Written only after PutFilesSync::finish: the version file must never reach the
// disk before the renames of the files it names. Its own rename is synced
// with the root by write_atomically.
Result<void> write_version(const fs::path& root, std::uint32_t v) {
  return write_atomically(version_file_path(root), std::to_string(v));
}

// The folders whose entries a pass may have changed by putting or removing
// the files at these change paths: each file's folder and every folder above
// it (a folder made for the file is an entry of its parent), each once,
// deepest first; the root itself comes last.
std::vector<std::string> changed_folders(const std::vector<std::string_view>& paths) {
  std::set<std::string> folders;
  for (std::string_view path : paths) {
    for (auto slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
      if (!folders.emplace(path.substr(0, slash)).second) break;  // its parents are in already
    }
  }
  std::vector<std::string> out(folders.begin(), folders.end());
  const auto depth = [](const std::string& f) { return std::count(f.begin(), f.end(), '/'); };
  std::stable_sort(out.begin(), out.end(),
                   [&](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
  return out;
}

// The paths a pass's jobs put, for PutFilesSync::begin.
std::vector<std::string_view> put_paths(const std::vector<FileJob>& jobs) {
  std::vector<std::string_view> out;
  out.reserve(jobs.size());
  for (const FileJob& job : jobs) out.emplace_back(job.change.path);
  return out;
}

// One patch's changes with each path once, its last change winning and
// keeping the place of the path's first appearance. Without this a list
// that removes then puts a path would end with it deleted, and one that puts
// a path twice would run two workers on one side file.
struct PatchWork {
  std::vector<FileJob> jobs;
  std::vector<std::string> removes;

  std::vector<std::string_view> paths() const {
    std::vector<std::string_view> out;
    out.reserve(jobs.size() + removes.size());
    for (const FileJob& job : jobs) out.emplace_back(job.change.path);
    out.insert(out.end(), removes.begin(), removes.end());
    return out;
  }
};

PatchWork merge_patch(std::uint32_t v, const std::vector<proto::Change>& changes) {
  std::vector<std::string_view> order;
  std::unordered_map<std::string_view, const proto::Change*> last;
  for (const proto::Change& change : changes) {
    auto [it, inserted] = last.try_emplace(change.path, &change);
    if (inserted)
      order.push_back(change.path);
    else
      it->second = &change;
  }
  PatchWork work;
  for (std::string_view path : order) {
    const proto::Change& change = *last.at(path);
    if (std::holds_alternative<proto::Put>(change.action))
      work.jobs.push_back(FileJob{v, change, PresentFile::LikelyReplaced});
    else
      work.removes.emplace_back(path);
  }
  return work;
}

std::uint64_t total_from(const proto::Versions& versions, std::uint32_t installed) {
  std::uint64_t total = 0;
  for (std::size_t i = installed; i < versions.patches.size(); ++i)
    total = saturating_add(total, versions.patches[i].size);
  return total;
}

Result<void> apply_patch(const fs::path& root, std::uint32_t v, const PatchSource& source, ProgressState& progress,
                         InstallReport& report, bool& reset_ini) {
  progress.current.store(v, std::memory_order_relaxed);
  auto manifest = fetch_patch_manifest(source, proto::patch_manifest_path(v));
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  if (auto safe = check_paths(*manifest); !safe) return safe;
  leave_lock_file_alone(*manifest);
  ORVO_INFO(install_target, "applying patch {} ({} change(s))", v, manifest->changes.size());
  for (const proto::Change& change : manifest->changes)
    if (is_default_ini_path(change.path)) reset_ini = true;

  PatchWork work = merge_patch(v, manifest->changes);
  const std::vector<std::string> folders = changed_folders(work.paths());
  auto durable = PutFilesSync::begin(root, put_paths(work.jobs));
  if (!durable) return std::unexpected(std::move(durable.error()));
  auto put = run_file_jobs(root, std::move(work.jobs), source, progress);
  if (!put) return std::unexpected(std::move(put.error()));
  report.files_put += *put;
  for (const std::string& path : work.removes) {
    const fs::path file = root / path;
    auto deleted = delete_file(file);
    if (!deleted) return std::unexpected(LauncherError::File{file, std::move(deleted.error())});
    if (*deleted == Deleted::Yes) ++report.files_removed;
  }
  // Only once all of it is durable may the version file name the patch.
  if (auto synced = durable->finish(folders); !synced) return synced;
  return write_version(root, v);
}

struct PlanEntry {
  std::uint32_t number = 0;
  proto::Change change;
};

}  // namespace

Result<InstallReport> update_client(const fs::path& root, const PatchSource& source, ProgressState& progress) {
  auto versions = fetch_versions(source);
  if (!versions) return std::unexpected(std::move(versions.error()));
  const std::uint32_t latest = versions->latest;
  // Looked at before the lock: an install that is up to date (or ahead) is
  // left untouched, so a folder its user may only read updates too. A
  // folder that is not there yet is made below, even when there is nothing
  // to put in it.
  const std::uint32_t seen = read_installed_version(root);
  if (seen > latest) return std::unexpected(LauncherError::Ahead{seen, latest});
  progress.latest.store(latest, std::memory_order_relaxed);
  progress.total.store(total_from(*versions, seen), std::memory_order_relaxed);
  std::error_code ec;
  if (seen == latest && (latest != 0 || fs::is_directory(root, ec))) return InstallReport{0, 0, seen, seen};

  auto lock = claim_root(root);
  if (!lock) return std::unexpected(std::move(lock.error()));
  // Read again under the lock: another installer may have moved it on.
  const std::uint32_t installed = read_installed_version(root);
  if (installed > latest) return std::unexpected(LauncherError::Ahead{installed, latest});
  progress.total.store(total_from(*versions, installed), std::memory_order_relaxed);

  InstallReport report{0, 0, installed, installed};
  if (installed == latest) return report;
  bool reset_ini = false;
  for (std::uint64_t v = std::uint64_t{installed} + 1; v <= latest; ++v) {
    auto applied = apply_patch(root, static_cast<std::uint32_t>(v), source, progress, report, reset_ini);
    if (!applied) return std::unexpected(std::move(applied.error()));
  }
  if (reset_ini)
    if (auto reset = reset_user_ini_files(root); !reset) return std::unexpected(std::move(reset.error()));
  report.to_version = latest;
  return report;
}

Result<InstallReport> verify_and_repair(const fs::path& root, const PatchSource& source, ProgressState& progress) {
  auto versions = fetch_versions(source);
  if (!versions) return std::unexpected(std::move(versions.error()));
  const std::uint32_t latest = versions->latest;
  progress.latest.store(latest, std::memory_order_relaxed);
  auto lock = claim_root(root);
  if (!lock) return std::unexpected(std::move(lock.error()));

  // Keys compare byte for byte (char_traits<char> compares as unsigned char).
  std::map<std::string, PlanEntry> plan;
  for (std::uint64_t v = 1; v <= latest; ++v) {
    const auto number = static_cast<std::uint32_t>(v);
    auto manifest = fetch_patch_manifest(source, proto::patch_manifest_path(number));
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    if (auto safe = check_paths(*manifest); !safe) return std::unexpected(std::move(safe.error()));
    leave_lock_file_alone(*manifest);
    for (proto::Change& change : manifest->changes) {
      std::string key = change.path;
      plan.insert_or_assign(std::move(key), PlanEntry{number, std::move(change)});
    }
  }

  std::uint64_t total = 0;
  std::vector<FileJob> jobs;
  std::vector<std::string_view> removes;
  for (const auto& [path, entry] : plan) {
    if (const auto* put = std::get_if<proto::Put>(&entry.change.action)) {
      total = saturating_add(total, put->size);
      jobs.push_back(FileJob{entry.number, entry.change});
    } else {
      removes.push_back(path);
    }
  }
  progress.total.store(total, std::memory_order_relaxed);
  progress.current.store(latest, std::memory_order_relaxed);

  InstallReport report{0, 0, read_installed_version(root), latest};
  auto durable = PutFilesSync::begin(root, put_paths(jobs));
  if (!durable) return std::unexpected(std::move(durable.error()));
  auto put = run_file_jobs(root, std::move(jobs), source, progress);
  if (!put) return std::unexpected(std::move(put.error()));
  report.files_put = *put;
  for (std::string_view path : removes) {
    auto deleted = delete_file(root / path);
    if (deleted && *deleted == Deleted::Yes) ++report.files_removed;
  }
  std::vector<std::string_view> paths;
  paths.reserve(plan.size());
  for (const auto& [path, entry] : plan) paths.emplace_back(path);
  if (auto synced = durable->finish(changed_folders(paths)); !synced) return std::unexpected(std::move(synced.error()));
  if (auto written = write_version(root, latest); !written) return std::unexpected(std::move(written.error()));
  return report;
}

Result<void> reset_user_ini_files(const fs::path& root) {
  static constexpr std::array<std::string_view, 5> names{"VXEditor.ini", "VXEditorUserSettings.ini", "VXEngine.ini",
                                                         "VAZavo.ini", "VXInput.ini"};
  const fs::path folder = root / "VAZavo" / "Config";
  for (std::string_view name : names) {
    const fs::path file = folder / name;
    auto deleted = delete_file(file);
    if (!deleted) return std::unexpected(LauncherError::File{file, std::move(deleted.error())});
    if (*deleted == Deleted::Yes)
      ORVO_INFO(install_target, "{}: removed, the game makes it again from its new defaults", path_text(file));
  }
  return {};
}

bool is_default_ini_path(std::string_view path) {
  constexpr std::string_view prefix = "vazavo/config/default";
  if (path.size() < 25) return false;
  std::string lower(path);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::string_view text = lower;
  return text.starts_with(prefix) && text.ends_with(".ini") && text.find('/', prefix.size()) == std::string_view::npos;
}

}  // namespace orvo::launcher
