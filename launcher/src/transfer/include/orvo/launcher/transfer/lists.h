#pragma once
// The patch server's three JSON lists, and one file job of an install pass.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/patch_source/patch_source.h"
#include "orvo/proto/patch_lists.h"
#include "orvo/proto/patch_records.h"

namespace orvo::launcher {

// A list body is read whole into memory, never more than this (64 MiB);
// reading simply stops there, and a JSON text cut there fails to parse.
inline constexpr std::uint64_t list_body_cap = 67'108'864;

// What a pass expects of a file already at a job's path: a repair, that it
// is the listed file; an update, whose patch names the file because it
// changed, that it is replaced. Only where the present file must be read
// whole to know, it decides whether that read precedes the download or
// runs beside it.
enum class PresentFile { LikelyListed, LikelyReplaced };

// One file of an install pass: the patch number that names the change, and
// the change, whose action is a proto::Put.
struct FileJob {
  std::uint32_t number = 0;
  proto::Change change;
  PresentFile present = PresentFile::LikelyListed;

  friend bool operator==(const FileJob&, const FileJob&) = default;
};

// Downloads `path` from offset 0 (the answer's start offset is ignored),
// reads the body up to list_body_cap bytes and parses it as List.
// Errors: the download's own error unchanged; Io when the body breaks;
// NotAList(path, the reader's message) when it is not the list. Nothing is
// retried. Defined for proto::Versions, proto::PatchManifest and
// proto::Launchers.
template <class List>
Result<List> fetch_list(const PatchSource& source, std::string_view path);

extern template Result<proto::Versions> fetch_list(const PatchSource&, std::string_view);
extern template Result<proto::PatchManifest> fetch_list(const PatchSource&, std::string_view);
extern template Result<proto::Launchers> fetch_list(const PatchSource&, std::string_view);

// "versions.json".
Result<proto::Versions> fetch_versions(const PatchSource& source);
// A patch's list; path is patch_manifest_path(v), e.g. "patches/00012/patch.json".
Result<proto::PatchManifest> fetch_patch_manifest(const PatchSource& source, std::string_view path);
// The launcher builds; path is "launcher.json".
Result<proto::Launchers> fetch_launchers(const PatchSource& source, std::string_view path);

}  // namespace orvo::launcher
