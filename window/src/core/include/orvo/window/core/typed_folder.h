#pragma once
// What a folder typed as the install location stands for: the absolute
// folder its text names, and the folder the game then goes to. Read on the UI
// thread when a typed folder settles, so every look into a folder is bounded.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::window {

// The extension of a file in transfer, beside the file it becomes.
inline constexpr std::string_view in_transfer_extension = ".orvo-download";

// The absolute folder a typed path names, read as a shell reads a folder:
// "~" and "~/..." lie in `home` (empty: in `base`), any other relative path
// in `base` (the launcher's own folder; itself made absolute against the
// working folder when it is relative). Lexically normal ("." and "x/.." are
// gone) and without a trailing separator. A leading "~name" is read as a name
// here; typed_folder_path refuses it.
std::filesystem::path absolute_typed_folder(const std::filesystem::path& typed, const std::filesystem::path& home,
                                            const std::filesystem::path& base);

// The folder typed text (trimmed, not empty) names, as absolute_typed_folder
// reads it, or the sentence that refuses it: a leading "~name" (a shell's
// user home, which is not looked up here) or a replacement character in the
// name of a folder that is not there by that name (it may stand for a name
// shown, not for bytes of one; one that is there is the folder itself, as
// the picker takes it). The same rule reads a saved folder at start.
// install_folder_refusal then judges the folder.
std::expected<std::filesystem::path, std::string> typed_folder_path(std::string_view text,
                                                                    const std::filesystem::path& home,
                                                                    const std::filesystem::path& base);

// Why the folder cannot be the install folder, none when it can: its name is
// not UTF-8 text, so the UTF-8 settings file could keep only a rewritten one
// (the sentence names `home` when the name comes from it), or an install
// would make a folder whose name begins with "~" (one of its missing
// folders), which a shell reads as a home. The launcher's default folder is
// never asked: the settings keep it as "".
std::optional<std::string> install_folder_refusal(const std::filesystem::path& folder,
                                                  const std::filesystem::path& home = {});

// The sentence refusing a folder whose name is not UTF-8 text, shown as
// path_text shows it.
std::string not_utf8_refusal(const std::filesystem::path& folder);

// An install has begun in the folder: directly in it lies the version file,
// the lock file or a file in transfer, or in its Binaries folder the game
// (Orvo.exe) or a file in transfer. Only these two folders are looked into,
// so a folder holding an install somewhere deeper is not one itself.
bool holds_install(const std::filesystem::path& folder);

// The folder a typed install location stands for. Missing, not a folder,
// empty, or holding an install: the typed folder. Holding the player's own
// files: the game goes into a folder inside it, the first of "Orvo",
// "Orvo 2", "Orvo 3", ... that is missing, empty or holds an install, so the
// game never lies among other files and typing the same folder again finds
// the same install.
std::filesystem::path typed_install_folder(const std::filesystem::path& typed);

}  // namespace orvo::window
