/*
 * Writes the development realm's patch tree below one folder: two patch versions with their JSON
 * manifests, a launcher list, and a versions list that names patch 2 as latest. build_patch_tree
 * clears the folder and builds the seeded 2 MiB world once. It then passes the world to
 * write_patch_1 and write_patch_2 in that order, because patch 2's binary delta is made by bsdiff
 * from the world file that patch 1 has already written to disk. Every file goes through one
 * Writer, which joins its root to the relative path and writes atomically. Each patch writer also
 * reports the byte total that versions.json lists as that patch's size.
 */
#include "patch_tree.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto.h"
#include "files.h"
#include "orvo/base/read_file.h"
#include "orvo/proto/patch_paths.h"

extern char** environ;

namespace orvo::dev_realm {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Paths inside the installed game. They are used both in the manifests and in
// proto::patch_file_path, which names where each file's bytes go in the tree.
constexpr std::string_view game_path = "Binaries/Orvo.exe";
constexpr std::string_view world_path = "VAZavo/Content/world.dat";
constexpr std::string_view old_path = "VAZavo/Content/old.txt";
constexpr std::string_view input_path = "VAZavo/Config/VXUserInput.ini";
constexpr std::string_view notes_path = "VAZavo/Content/notes.txt";
// 2 MiB is 2,097,152 bytes. That is a multiple of 8, so world_v1 fills it with whole 64-bit draws.
constexpr std::size_t world_size = std::size_t{2} * 1024 * 1024;

// Seeded, so every run serves the same bytes (mt19937_64's sequence is fixed
// by the standard).
std::string world_v1() {
  std::mt19937_64 random(14);
  std::string bytes(world_size, '\0');
  // Each draw gives eight bytes, lowest byte first, so the byte order does not depend on the
  // host's endianness; 2,097,152 / 8 = 262,144 draws. The inner bound only matters if world_size
  // stops being a multiple of 8.
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    std::uint64_t word = random();
    for (std::size_t k = 0; k < 8 && i + k < bytes.size(); ++k, word >>= 8)
      bytes[i + k] = static_cast<char>(word & 0xff);
  }
  return bytes;
}

// Patch 2's world: a few runs changed and a tail added, so the delta is
// small beside the whole file.
std::string world_v2(std::string bytes) {
  std::mt19937_64 random(1402);
  // Runs of 256 fresh bytes start at offset 4096 and then every 128 KiB. With the 2 MiB world that
  // gives offsets 4096 through 1,970,176: 16 runs and 4,096 changed bytes.
  for (std::size_t at = 4096; at + 256 < bytes.size(); at += std::size_t{128} * 1024)
    for (std::size_t k = 0; k < 256; ++k) bytes[at + k] = static_cast<char>(random() & 0xff);
  // The tail makes the new file 2,105,344 bytes long, so the delta must also carry an append.
  bytes += std::string(8192, 'w');
  return bytes;
}

// A manifest entry that installs `bytes` at `path`. It records the byte count and the hex SHA-256
// of those exact bytes.
Json put(std::string_view path, std::string_view bytes) {
  Json change;
  change["path"] = path;
  change["action"] = "put";
  change["size"] = bytes.size();
  change["sha256"] = sha256_hex(bytes);
  return change;
}

Json remove(std::string_view path) {
  Json change;
  change["path"] = path;
  change["action"] = "remove";
  return change;
}

Json manifest(std::uint32_t version, Json changes) {
  Json doc;
  doc["version"] = version;
  doc["changes"] = std::move(changes);
  return doc;
}

// ordered_json keeps keys in insertion order and dump(2) indents by two spaces. So the same
// document turns into the same text on every run, ending in a newline.
std::string text_of(const Json& doc) { return doc.dump(2) + "\n"; }

// Runs `bsdiff old new patch` without a shell.
std::expected<void, std::string> run_bsdiff(const fs::path& old_file, const fs::path& new_file, const fs::path& patch) {
  std::string program = "bsdiff";
  std::string a = old_file.string(), b = new_file.string(), c = patch.string();
  std::vector<char*> argv{program.data(), a.data(), b.data(), c.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH for bsdiff and passes this process's environment. No file actions
  // or attributes are given, so the child inherits every descriptor that lacks close-on-exec.
  const int spawned = ::posix_spawnp(&pid, "bsdiff", nullptr, nullptr, argv.data(), environ);
  if (spawned == ENOENT) return std::unexpected("bsdiff not found: scripts/setup installs it");
  if (spawned != 0)
    return std::unexpected("cannot start bsdiff: " + std::error_code(spawned, std::system_category()).message());
  int status = 0;
  // Retries the wait when a signal interrupts it, so an interrupted wait is not reported as a
  // bsdiff failure.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected("cannot wait for bsdiff");
  }
  // A bsdiff that dies by a signal, or exits non-zero, counts as failed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected("bsdiff failed on " + new_file.string());
  return {};
}

struct Writer {
  fs::path root;
  std::expected<void, std::string> operator()(std::string_view relative, std::string_view bytes) const {
    return write_file_atomic(root / relative, bytes);
  }
};

// Patch 1 is a full install made of four whole puts. `size` is added to, so the caller must start
// it at zero. It ends as the sum of the four files' lengths, 2,097,152 of which are the world.
std::expected<void, std::string> write_patch_1(const Writer& write, const std::string& world, std::uint64_t& size) {
  const std::string game = fake_game_script();
  const std::string old_text = "an old file that patch 2 removes\n";
  const std::string input = "[Input]\nInvertMouse=False\n";
  Json changes = Json::array();
  changes.push_back(put(game_path, game));
  changes.push_back(put(world_path, world));
  changes.push_back(put(old_path, old_text));
  Json once = put(input_path, input);
  // The input config is the one entry in either manifest that carries the once flag.
  once["once"] = true;
  changes.push_back(std::move(once));
  for (const auto& [path, bytes] :
       {std::pair{game_path, &game}, {world_path, &world}, {old_path, &old_text}, {input_path, &input}}) {
    if (auto ok = write(proto::patch_file_path(1, path), *bytes); !ok) return ok;
    size += bytes->size();
  }
  return write(proto::patch_manifest_path(1), text_of(manifest(1, std::move(changes))));
}

std::expected<void, std::string> write_patch_2(const Writer& write, const std::string& world_old, std::uint64_t& size) {
  const std::string world = world_v2(world_old);
  const std::string notes = "Notes of patch 2: a changed world and this file.\n";
  if (auto ok = write(proto::patch_file_path(2, world_path), world); !ok) return ok;
  if (auto ok = write(proto::patch_file_path(2, notes_path), notes); !ok) return ok;

  // The delta goes to a side file first and is renamed into place only after it has been read
  // back. So a failed bsdiff leaves nothing at the delta's own path, and the manifest's delta size
  // and hash come from the exact bytes that get renamed.
  const fs::path delta = write.root / proto::patch_delta_path(2, world_path);
  std::error_code ec;
  fs::create_directories(delta.parent_path(), ec);
  if (ec) return std::unexpected(io_failure("cannot make the folder of", delta, ec.value()));
  const fs::path side = side_path(delta);
  if (auto ok = run_bsdiff(write.root / proto::patch_file_path(1, world_path),
                           write.root / proto::patch_file_path(2, world_path), side);
      !ok)
    return ok;
  auto delta_bytes = base::read_file(side);
  if (!delta_bytes) return std::unexpected(io_failure("cannot read", side, delta_bytes.error().value()));
  fs::rename(side, delta, ec);
  if (ec) return std::unexpected(io_failure("cannot replace", delta, ec.value()));

  Json world_change = put(world_path, world);
  // `from` is the hash of patch 1's world, the file this delta is computed against.
  world_change["delta"] =
      Json{{"from", sha256_hex(world_old)}, {"size", delta_bytes->size()}, {"sha256", sha256_hex(*delta_bytes)}};
  Json changes = Json::array();
  changes.push_back(std::move(world_change));
  changes.push_back(remove(old_path));
  changes.push_back(put(notes_path, notes));
  // The summary's size is what the installer's progress counts: the whole
  // size of each file the patch puts, also for a file that comes as a delta.
  size = world.size() + notes.size();
  return write(proto::patch_manifest_path(2), text_of(manifest(2, std::move(changes))));
}

// launcher.json lists at most one build. With no `offer` the list is empty; otherwise the offered
// file is copied into the tree as the linux-x86_64 build, with its size and hash. An unreadable
// offered file fails the whole tree.
std::expected<void, std::string> write_launchers(const Writer& write, const std::optional<fs::path>& offer) {
  Json builds = Json::array();
  if (offer) {
    auto bytes = base::read_file(*offer);
    if (!bytes) return std::unexpected(io_failure("cannot read", *offer, bytes.error().value()));
    proto::LauncherBuild build;
    build.platform = "linux-x86_64";
    build.name = offer->filename().string();
    if (auto ok = write(proto::launcher_build_path(build), *bytes); !ok) return ok;
    Json entry;
    entry["platform"] = build.platform;
    entry["name"] = build.name;
    entry["size"] = bytes->size();
    entry["sha256"] = sha256_hex(*bytes);
    builds.push_back(std::move(entry));
  }
  Json doc;
  doc["builds"] = std::move(builds);
  return write(proto::launchers_path, text_of(doc));
}

}  // namespace

std::string fake_game_script() {
  return R"(#!/bin/sh
# The development realm's stand-in for the game: it shows what it was given.
echo "fake game: working folder $PWD"
printf 'fake game: argument [%s]\n' "$0" "$@"
if [ -n "${ORVO_SESSION+set}" ]; then
  echo "fake game: ORVO_SESSION is set"
else
  echo "fake game: ORVO_SESSION is not set"
fi
if [ -n "${ORVO_PASSWORD+set}" ] || [ -n "${ORVO_2FA_CODE+set}" ]; then
  echo "fake game: secrets in the environment"
else
  echo "fake game: no secrets in the environment"
fi
exit "${ORVO_FAKE_GAME_EXIT:-0}"
)";
}

std::expected<void, std::string> build_patch_tree(const fs::path& dir, const std::optional<fs::path>& offer_launcher) {
  std::error_code ec;
  // remove_all on a missing folder sets no error, so a first run proceeds the same way as a
  // rebuild.
  fs::remove_all(dir, ec);
  if (ec) return std::unexpected(io_failure("cannot remove", dir, ec.value()));
  const Writer write{dir};
  const std::string world = world_v1();
  std::uint64_t size_1 = 0, size_2 = 0;
  // Order matters here: patch 2's delta reads patch 1's world back from disk.
  if (auto ok = write_patch_1(write, world, size_1); !ok) return ok;
  if (auto ok = write_patch_2(write, world, size_2); !ok) return ok;
  if (auto ok = write_launchers(write, offer_launcher); !ok) return ok;

  Json patches = Json::array();
  // Each size is the total reported by that patch's writer. For patch 2 this is the 2,105,344
  // world bytes plus the notes text, with no delta bytes.
  patches.push_back(Json{{"version", 1}, {"size", size_1}, {"notes", "The first install of the development realm."}});
  patches.push_back(
      Json{{"version", 2}, {"size", size_2}, {"notes", "A changed world.\nold.txt removed, notes.txt added."}});
  Json versions;
  versions["latest"] = 2;
  versions["patches"] = std::move(patches);
  return write(proto::versions_path, text_of(versions));
}

}  // namespace orvo::dev_realm
