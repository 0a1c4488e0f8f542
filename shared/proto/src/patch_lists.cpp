/*
 * Reads the update and release bodies the services return into typed records. Each FieldSpec row
 * gives a member name, whether it is required, and an `into` reader that converts the value and
 * stores it in one field; a RecordSpec adds the type texts used in fault messages. Records nest
 * through read_record, read_list and read_optional. Change is written by hand because its action
 * tag sits inline among the action's own fields. Each public reader hands the whole body to
 * read_body with its top-level reader.
 */
#include <fmt/format.h>

#include "orvo/proto/json_record.h"
#include "orvo/proto/patch_lists.h"

namespace orvo::proto {
namespace {

// All three members are required.
constexpr FieldSpec delta_fields[] = {
    {"from", true, into<Delta, &Delta::from, read_text>},
    {"size", true, into<Delta, &Delta::size, read_u64>},
    {"sha256", true, into<Delta, &Delta::sha256, read_text>},
};
// The count in the second text equals the table's length, as it does for every spec here.
constexpr RecordSpec delta_spec{"struct Delta", "struct Delta with 3 elements", delta_fields};

// size and sha256 are required; delta is an optional nested Delta and once is an optional bool.
constexpr FieldSpec put_fields[] = {
    {"size", true, into<Put, &Put::size, read_u64>},
    {"sha256", true, into<Put, &Put::sha256, read_text>},
    {"delta", false, into<Put, &Put::delta, read_optional<read_record<Delta, delta_spec>>>},
    {"once", false, into<Put, &Put::once, read_bool>},
};
// Put is read from the members of its Change and has no form of its own.
constexpr RecordSpec put_spec{"struct Put", "struct Put with 4 elements", put_fields};

enum class ActionTag { Put, Remove };

// Accepts the tag either by name or by index. "put", 0 and -0 give Put, while "remove" and 1 give
// Remove. Any other string is an unknown variant; 2 and above fault with the index; negatives,
// floats and other kinds are invalid types.
FieldResult<ActionTag> read_action_tag(const JsonValue& value) {
  if (value.kind() == JsonKind::String) {
    if (value.text() == "put") return ActionTag::Put;
    if (value.text() == "remove") return ActionTag::Remove;
    return std::unexpected(
        Fault{fmt::format("unknown variant {}, expected `put` or `remove`", backquoted(value.text())), value.offset()});
  }
  // Signed appears only for negative numbers and -0, and only -0 counts as index zero.
  bool whole = value.kind() == JsonKind::Unsigned || (value.kind() == JsonKind::Signed && value.as_signed() == 0);
  if (!whole) return std::unexpected(invalid_type(value, "variant identifier"));
  std::uint64_t index = value.kind() == JsonKind::Unsigned ? value.as_unsigned() : 0;
  if (index == 0) return ActionTag::Put;
  if (index == 1) return ActionTag::Remove;
  return std::unexpected(
      Fault{fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < 2", index), value.offset()});
}

// A Change is one flat object: `path`, the tag "action" anywhere, and the
// fields of the action the tag names.
FieldResult<Change> read_change(const JsonValue& value) {
  if (value.kind() != JsonKind::Object) return std::unexpected(invalid_type(value, "struct Change"));
  Change change;
  bool has_path = false;
  // First pass: finds path alone and refuses a second path at that key's offset; all other keys
  // are ignored here.
  for (std::size_t m = 0; m < value.size(); ++m) {
    JsonMember member = value.member(m);
    if (member.key != "path") continue;
    if (has_path) return std::unexpected(Fault{"duplicate field `path`", member.key_offset});
    has_path = true;
    auto path = read_text(member.value);
    if (!path) return std::unexpected(std::move(path.error()));
    change.path = std::move(*path);
  }
  // A missing member is reported at the object's closing brace.
  if (!has_path) return std::unexpected(Fault{"missing field `path`", value.end_offset()});

  const JsonValue* action = nullptr;
  for (std::size_t m = 0; m < value.size(); ++m) {
    JsonMember member = value.member(m);
    if (member.key != "action") continue;
    if (action) return std::unexpected(Fault{"duplicate field `action`", member.key_offset});
    // The pointer targets a node inside value and stays valid only while value lives.
    action = &member.value;
  }
  if (!action) return std::unexpected(Fault{"missing field `action`", value.end_offset()});
  auto tag = read_action_tag(*action);
  if (!tag) return std::unexpected(std::move(tag.error()));
  // A Remove reads nothing else, so any Put fields present alongside it are ignored.
  if (*tag == ActionTag::Remove) {
    change.action = Remove{};
    return change;
  }
  // `path` and "action" are keys Put does not define, so they are skipped.
  Put put;
  // Reads the same object a second time, now against Put's table; missing or bad Put fields fault
  // from here.
  if (auto read = read_object_form(value, put_spec, &put); !read) return std::unexpected(std::move(read.error()));
  change.action = std::move(put);
  return change;
}

// Only notes is optional.
constexpr FieldSpec patch_summary_fields[] = {
    {"version", true, into<PatchSummary, &PatchSummary::version, read_u32>},
    {"size", true, into<PatchSummary, &PatchSummary::size, read_u64>},
    {"notes", false, into<PatchSummary, &PatchSummary::notes, read_text>},
};
constexpr RecordSpec patch_summary_spec{"struct PatchSummary", "struct PatchSummary with 3 elements",
                                        patch_summary_fields};

// Both members are required; patches is a list of PatchSummary records.
constexpr FieldSpec versions_fields[] = {
    {"latest", true, into<Versions, &Versions::latest, read_u32>},
    {"patches", true, into<Versions, &Versions::patches, read_list<read_record<PatchSummary, patch_summary_spec>>>},
};
constexpr RecordSpec versions_spec{"struct Versions", "struct Versions with 2 elements", versions_fields};

// Faults name this record "struct Patch", not PatchManifest. Every change is read by read_change.
constexpr FieldSpec manifest_fields[] = {
    {"version", true, into<PatchManifest, &PatchManifest::version, read_u32>},
    {"changes", true, into<PatchManifest, &PatchManifest::changes, read_list<read_change>>},
};
constexpr RecordSpec manifest_spec{"struct Patch", "struct Patch with 2 elements", manifest_fields};

constexpr FieldSpec archive_fields[] = {
    {"name", true, into<Archive, &Archive::name, read_text>},
    {"size", true, into<Archive, &Archive::size, read_u64>},
};
constexpr RecordSpec archive_spec{"struct Archive", "struct Archive with 2 elements", archive_fields};

// archive is an optional nested Archive; the other four members are required.
constexpr FieldSpec build_fields[] = {
    {"platform", true, into<LauncherBuild, &LauncherBuild::platform, read_text>},
    {"name", true, into<LauncherBuild, &LauncherBuild::name, read_text>},
    {"size", true, into<LauncherBuild, &LauncherBuild::size, read_u64>},
    {"sha256", true, into<LauncherBuild, &LauncherBuild::sha256, read_text>},
    {"archive", false, into<LauncherBuild, &LauncherBuild::archive, read_optional<read_record<Archive, archive_spec>>>},
};
constexpr RecordSpec build_spec{"struct LauncherBuild", "struct LauncherBuild with 5 elements", build_fields};

constexpr FieldSpec launchers_fields[] = {
    {"builds", true, into<Launchers, &Launchers::builds, read_list<read_record<LauncherBuild, build_spec>>>},
};
constexpr RecordSpec launchers_spec{"struct Launchers", "struct Launchers with 1 element", launchers_fields};

constexpr FieldSpec asset_fields[] = {
    {"name", true, into<Asset, &Asset::name, read_text>},
    {"browser_download_url", true, into<Asset, &Asset::browser_download_url, read_text>},
    {"size", true, into<Asset, &Asset::size, read_u64>},
};
constexpr RecordSpec asset_spec{"struct Asset", "struct Asset with 3 elements", asset_fields};

// Faults name this record "struct Release".
constexpr FieldSpec release_fields[] = {
    {"tag_name", true, into<LatestRelease, &LatestRelease::tag_name, read_text>},
    {"assets", true, into<LatestRelease, &LatestRelease::assets, read_list<read_record<Asset, asset_spec>>>},
};
constexpr RecordSpec release_spec{"struct Release", "struct Release with 2 elements", release_fields};

}  // namespace

// As the tests show, a syntax error anywhere in the body is reported even when a type error occurs
// earlier.
std::expected<Versions, ReadError> read_versions(std::string_view body) {
  return read_body<read_record<Versions, versions_spec>>(body);
}

std::expected<PatchManifest, ReadError> read_patch_manifest(std::string_view body) {
  return read_body<read_record<PatchManifest, manifest_spec>>(body);
}

std::expected<Launchers, ReadError> read_launchers(std::string_view body) {
  return read_body<read_record<Launchers, launchers_spec>>(body);
}

std::expected<LatestRelease, ReadError> read_latest_release(std::string_view body) {
  return read_body<read_record<LatestRelease, release_spec>>(body);
}

}  // namespace orvo::proto
