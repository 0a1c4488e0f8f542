#pragma once
// The launcher keeps itself at the build the patch server offers for this
// platform: it downloads the build beside itself (L.new), moves its running
// file aside (L.old, L.old.1 ... L.old.7) and puts the new file at its own
// path L. The next start deletes the moved-aside files. One update at a time
// across processes: each holds L.lock beside L (the install folder's kind of
// lock, FolderLock) while it looks at L and replaces it. Log target
// "orvo_launcher::self_update".

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/install/folder_lock.h"
#include "orvo/launcher/patch_source/patch_source.h"
#include "orvo/launcher/transfer/progress.h"

namespace orvo::launcher {

namespace self_update_outcome {
struct NotOffered {};  // no build for this platform, or no readable launcher list
struct UpToDate {};    // L has the offered build's size and SHA-256
struct Busy {};        // another launcher is updating L right now: nothing done, a later call looks again
struct Updated {       // the new build lies at path; this process still runs the old code
  std::filesystem::path path;
  friend bool operator==(const Updated&, const Updated&) = default;
};
}  // namespace self_update_outcome

using SelfUpdateOutcomeVariant = std::variant<self_update_outcome::NotOffered, self_update_outcome::UpToDate,
                                              self_update_outcome::Busy, self_update_outcome::Updated>;

struct SelfUpdateOutcome : SelfUpdateOutcomeVariant {
  using SelfUpdateOutcomeVariant::SelfUpdateOutcomeVariant;
  using NotOffered = self_update_outcome::NotOffered;
  using UpToDate = self_update_outcome::UpToDate;
  using Busy = self_update_outcome::Busy;
  using Updated = self_update_outcome::Updated;
};

// Brings launcher_path() to the build offered in the patch server's
// "launcher.json" for this platform. patch_base is the address the source
// downloads from: when its scheme is not https the launcher never updates
// itself from it (one WARN, NotOffered, no request). A missing, unreadable or
// broken list is NotOffered without a message; a build whose name is not a
// safe relative path ("../x", "/x") is NotOffered with one WARN naming it,
// before any request for it. L.lock held by another launcher (or another
// call of this process) is Busy, with one INFO line and no request for the
// build; a lock that cannot be made (a folder that cannot be written) only
// matters when L must be replaced: then it is the error File{L.lock}, before
// any request for the build. Errors: Io (own path unknown), File{L} (L
// cannot be examined, hashed, moved aside or replaced, or its folder not
// synced after the swap; after a failed replacement the old file is moved
// back), File{L.new} (permissions),
// the download's own error (L untouched; L.new resumes next time). Only the
// read, write and execute bits of L are given to the new file.
Result<SelfUpdateOutcome> self_update(const PatchSource& source, std::string_view patch_base, ProgressState& progress);
// The same for the launcher file at `launcher`.
Result<SelfUpdateOutcome> self_update_at(const std::filesystem::path& launcher, const PatchSource& source,
                                         std::string_view patch_base, ProgressState& progress);

// The lock a self-update of `launcher` holds: L.lock beside it, taken at
// once or refused with Locked (its folder). Let go with the process however
// it ends; deleted when let go.
Result<FolderLock> take_self_update_lock(const std::filesystem::path& launcher);

// Renames path to the first of L.old, L.old.1 ... L.old.7 that takes it,
// deleting whatever file has that name first (failure ignored). All eight
// failing: File{path, the last rename's error}, nothing moved.
Result<std::filesystem::path> move_aside(const std::filesystem::path& path);

// Starts the program at path with original_arguments(), the working folder
// and the whole environment inherited; no wait, the handle released at once.
// Failure: File{path, error}. The caller ends its own process afterwards.
Result<void> restart_launcher(const std::filesystem::path& path);
Result<void> restart_launcher_with(const std::filesystem::path& path, std::span<const std::string> arguments);

// Deletes the moved-aside launchers beside launcher_path(): regular files
// whose UTF-8 name is longer than L's, begins with it and strips back to L.
// L.new is never deleted. Every failure is ignored (a moved-aside launcher
// that still runs stays until a later start). Call it first thing.
void remove_leftovers();
void remove_leftovers_at(const std::filesystem::path& launcher);

}  // namespace orvo::launcher
