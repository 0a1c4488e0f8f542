#include "orvo/window/core/typed_folder.h"

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <system_error>

#include "orvo/base/utf8.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/launcher/install/folder_lock.h"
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

// U+FFFD in UTF-8.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool within(const fs::path& folder, const fs::path& parent) {
  auto part = folder.begin();
  for (const fs::path& step : parent) {
    if (step.empty()) continue;
    if (part == folder.end() || part->native() != step.native()) return false;
    ++part;
  }
  return true;
}

// U+FFFD shows bytes that are no text, and is also a letter a name may
// really hold. Each part of the folder whose name holds one is there by that
// very name: then the text names that folder itself (its bytes are the
// text's, so it reads back the same), never bytes it could not show. A part
// after those may be missing (an install makes it).
bool replacement_characters_are_real(const fs::path& folder) {
  fs::path made;
  for (const fs::path& part : folder) {
    made /= part;
    if (part.native().find(replacement_character) != std::string::npos && !exists_here(made)) return false;
  }
  return true;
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

std::expected<fs::path, std::string> typed_folder_path(std::string_view text, const fs::path& home,
                                                       const fs::path& base) {
  const std::string_view first = text.substr(0, text.find('/'));
  if (first.starts_with('~') && first != "~") {
    // Only a shell knows whose home "~name" is; a look-up of the user
    // database could wait on the network, and the literal name would make
    // a folder that `rm -rf ~name` in a shell never meant.
    return std::unexpected(
        fmt::format("\"{}\" stands for a user's home folder only in a shell: type the whole path of the folder, "
                    "beginning with /.",
                    first));
  }
  fs::path folder = absolute_typed_folder(fs::path(std::u8string(text.begin(), text.end())), home, base);
  if (text.find(replacement_character) != std::string_view::npos && !replacement_characters_are_real(folder)) {
    return std::unexpected(
        std::string("The folder's name holds \"\uFFFD\", which stands for letters the launcher cannot show, so it "
                    "cannot tell which folder is meant: type the name without it."));
  }
  return folder;
}

std::string not_utf8_refusal(const fs::path& folder) {
  return fmt::format(
      "{}: this folder's name is not UTF-8 text, and the launcher's settings (OrvoLauncher.json) can "
      "keep only UTF-8 text: choose a folder whose name is.",
      launcher::path_text(folder));
}

std::optional<std::string> install_folder_refusal(const fs::path& folder, const fs::path& home) {
  if (!base::is_valid_utf8(folder.native())) {
    if (!home.empty() && !base::is_valid_utf8(home.native()) && within(folder, home)) {
      return fmt::format(
          "Your home folder's name ({}) is not UTF-8 text, and the launcher's settings can keep only "
          "UTF-8 text: type the whole path of a folder whose name is.",
          launcher::path_text(home));
    }
    return not_utf8_refusal(folder);
  }
  fs::path made;
  for (const fs::path& part : folder) {
    made /= part;
    if (!part.native().starts_with('~') || exists_here(made)) continue;
    return fmt::format(
        "{}: the launcher makes no folder whose name begins with \"~\", which a shell reads as a home "
        "folder: choose another name.",
        launcher::path_text(made));
  }
  return std::nullopt;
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
