#pragma once
// Unpacking a gzip-compressed tar archive into a folder, refusing every entry
// that could land outside it.

#include "orvo/launcher/errors/io_error.h"

#include <expected>
#include <filesystem>

namespace orvo::launcher {

struct UntarError {
  enum class Stage {
    Open,    // the archive file could not be opened
    Unpack,  // gzip, tar or an entry failed or was refused
  };
  Stage stage = Stage::Unpack;
  IoError error;  // for Unpack: libarchive's text, or which rule refused the entry
};

// Unpacks `archive` into `target` (an existing folder). Refused: absolute
// paths, ".." components, writing through a symlink, hardlinks whose target
// breaks the same rules, an entry in the target's own place ("." or "./")
// that is not a folder, and every entry type but regular file, folder,
// symlink and hardlink. Owners, permissions beyond the umask and set-id bits
// are never restored. On failure the target may hold the entries before it.
// Never changes the working folder.
std::expected<void, UntarError> untar_gz(const std::filesystem::path& archive, const std::filesystem::path& target);

}  // namespace orvo::launcher
