#include "orvo/window/core/typed_folder.h"

#include <cstddef>
#include <string>
#include <system_error>

#include "orvo/launcher/install/install_lock.h"
#include "orvo/launcher/transfer/version_file.h"

namespace orvo::window {
namespace {

namespace fs = std::filesystem;

// A folder of the player's may hold thousands of entries; past these a file
// in transfer counts as absent, which at worst nests a partial install.
constexpr std::size_t folder_look_limit = 4096;
// Numbered folders looked into before only a missing name is taken.
constexpr int numbered_look_limit = 100;

struct FolderLook {
  bool empty = true;
  bool in_transfer = false;  // a `*.orvo-download` directly in it
};

FolderLook look_into(const fs::path& folder) {
  FolderLook look;
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  for (std::size_t seen = 0; !error && entry != fs::directory_iterator() && seen < folder_look_limit; ++seen) {
    look.empty = false;
    if (entry->path().filename().native().ends_with(in_transfer_extension)) {
      look.in_transfer = true;
      break;
    }
    entry.increment(error);
  }
  return look;
}

bool exists_here(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// What an install leaves from its first moment, given the folder's look.
bool marked_install(const fs::path& folder, const FolderLook& look) {
  if (look.in_transfer) return true;
  const fs::path binaries = folder / "Binaries";
  for (const fs::path& mark :
       {folder / launcher::version_file_name, folder / launcher::lock_file_name, binaries / "Orvo.exe"}) {
    if (exists_here(mark)) return true;
  }
  return look_into(binaries).in_transfer;
}

// Empty or an install: nothing of the player's is in the game's way.
bool takes_the_game(const fs::path& folder) {
  const FolderLook look = look_into(folder);
  return look.empty || marked_install(folder, look);
}

fs::path without_trailing_separator(fs::path path) {
  if (!path.has_filename() && path.has_relative_path()) return path.parent_path();
  return path;
}

}  // namespace

fs::path absolute_typed_folder(const fs::path& typed, const fs::path& home, const fs::path& base) {
  std::error_code error;
  fs::path from = fs::absolute(base, error);
  if (error) from = base;
  fs::path folder;
  auto part = typed.begin();
  if (part != typed.end() && part->native() == "~") {
    // Never a folder literally named "~", a trap for a later `rm -rf ~`.
    folder = home.empty() ? from : home;
    for (++part; part != typed.end(); ++part) folder /= *part;
  } else {
    folder = typed;
  }
  if (folder.is_relative()) folder = from / folder;
  return without_trailing_separator(folder.lexically_normal());
}

bool holds_install(const fs::path& folder) { return marked_install(folder, look_into(folder)); }

fs::path typed_install_folder(const fs::path& typed) {
  std::error_code error;
  if (!fs::is_directory(typed, error) || takes_the_game(typed)) return typed;
  // The game's files would lie among the player's own, and a later patch
  // that removes a path could delete one of them.
  for (int number = 1;; ++number) {
    const fs::path inside = typed / (number == 1 ? std::string("Orvo") : "Orvo " + std::to_string(number));
    if (!exists_here(inside)) return inside;
    if (number <= numbered_look_limit && fs::is_directory(inside, error) && takes_the_game(inside)) return inside;
  }
}

}  // namespace orvo::window
