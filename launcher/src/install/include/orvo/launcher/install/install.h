#pragma once
// The two install passes: the update (also the full install, from version 0)
// and the verify-and-repair of a whole install folder.

#include <filesystem>
#include <string_view>

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/patch_source/patch_source.h"
#include "orvo/launcher/transfer/progress.h"

namespace orvo::launcher {

// Applies patches installed+1 .. latest one after the other, writing
// `.orvo-version` after each. Ahead (nothing touched) when the install is
// past the realm. Within one patch the changes are merged by path, the last
// change for a path winning.
//
// Both passes hold the install folder's lock (FolderLock, taken once the
// realm's versions are in) until they end: Locked when another launcher
// holds it, before the pass reads or writes anything in the folder. The
// update first reads the version without it: an install that is up to date
// (or ahead) is reported as such with nothing taken or written, so a folder
// its user cannot write is no failure then; with work to do it takes the
// lock and reads the version again under it. A change naming the lock file
// itself is left out (one WARN).
//
// The files a pass puts reach the disk together: each is renamed into place
// unsynced, and once all are in place the pass makes them durable in one go
// (syncfs on the install folder's file system), then syncs the folders, then
// writes the version file. A run that ends before
// the version file leaves the version before; the next run checks each file
// of the patch by size and SHA-256 again.
Result<InstallReport> update_client(const std::filesystem::path& root, const PatchSource& source,
                                    ProgressState& progress);

// Merges every patch list into one plan (later patches win), puts every
// planned file, deletes every planned removal (failures ignored) and writes
// the realm's latest into `.orvo-version`.
Result<InstallReport> verify_and_repair(const std::filesystem::path& root, const PatchSource& source,
                                        ProgressState& progress);

// Deletes the game's user ini files in "VAZavo/Config" so the game makes them
// again from its new defaults. Missing files are skipped; any other failure
// is File with that path.
Result<void> reset_user_ini_files(const std::filesystem::path& root);

// A file directly in "VAZavo/Config" whose name begins with "default" and
// ends with ".ini", ASCII letter case ignored.
bool is_default_ini_path(std::string_view path);

}  // namespace orvo::launcher
