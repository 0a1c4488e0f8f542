/*
 * Downloads one of the patch server's JSON lists from offset 0, reads its body into memory up to
 * list_body_cap and hands it to the proto reader for that list type. The read_list overloads pick
 * the reader from the type of a null pointer, so fetch_list needs no specialization. The three
 * explicit instantiations match the extern declarations in the header. The fetch_ wrappers only
 * fix the list type and, for versions, the path.
 */
#include "orvo/launcher/transfer/lists.h"

#include <string>

#include "orvo/launcher/transfer/download.h"
#include "orvo/proto/json_read.h"
#include "orvo/proto/patch_paths.h"

namespace orvo::launcher {
namespace {

// The pointer argument is never read; only its type selects the overload.
auto read_list(std::string_view body, proto::Versions*) { return proto::read_versions(body); }
auto read_list(std::string_view body, proto::PatchManifest*) { return proto::read_patch_manifest(body); }
auto read_list(std::string_view body, proto::Launchers*) { return proto::read_launchers(body); }

}  // namespace

template <class List>
Result<List> fetch_list(const PatchSource& source, std::string_view path) {
  auto download = source.download(path, 0);
  if (!download) return std::unexpected(std::move(download.error()));
  // A body longer than the cap is cut here without error, so the failure shows up as NotAList
  // naming path.
  auto bytes = read_to_end(*download->body, list_body_cap);
  if (!bytes) return std::unexpected(LauncherError::Io{std::move(bytes.error())});
  const std::string_view body(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto list = read_list(body, static_cast<List*>(nullptr));
  if (!list)
    return std::unexpected(LauncherError::NotAList{std::string(path), proto::describe_read_error(list.error())});
  return std::move(*list);
}

template Result<proto::Versions> fetch_list(const PatchSource&, std::string_view);
template Result<proto::PatchManifest> fetch_list(const PatchSource&, std::string_view);
template Result<proto::Launchers> fetch_list(const PatchSource&, std::string_view);

Result<proto::Versions> fetch_versions(const PatchSource& source) {
  return fetch_list<proto::Versions>(source, proto::versions_path);
}

Result<proto::PatchManifest> fetch_patch_manifest(const PatchSource& source, std::string_view path) {
  return fetch_list<proto::PatchManifest>(source, path);
}

Result<proto::Launchers> fetch_launchers(const PatchSource& source, std::string_view path) {
  return fetch_list<proto::Launchers>(source, path);
}

}  // namespace orvo::launcher
