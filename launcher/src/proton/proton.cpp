/*
 * Installs the Proton runner. A ReleaseClient reads the release JSON, and the x86_64 archive and
 * its checksum asset are picked by name. The checksum text is fetched before the archive, which
 * then streams into a ".part" file inside the target while it is hashed with SHA-512 and counted
 * into progress. Only a matching digest leads to untar_gz and the part's removal. The result is
 * the folder named by the tag, or else the highest-numbered folder holding proton. download_proton
 * runs all of this under the install folder's FolderLock when that folder exists.
 */
#include "orvo/launcher/proton/proton.h"

#include "orvo/base/side_file.h"
#include "orvo/base/utf8.h"
#include "orvo/launcher/install/folder_lock.h"
#include "orvo/launcher/proton/release_client.h"
#include "orvo/launcher/proton/untar.h"
#include "orvo/launcher/transfer/digest.h"
#include "orvo/launcher/transfer/download.h"
#include "orvo/proto/safe_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view archive_suffix = ".tar.gz";
constexpr std::string_view checksum_suffix = ".sha512sum";
constexpr std::size_t chunk_size = 65536;

LauncherError proton_error(std::string_view phrase) { return LauncherError(LauncherError::Proton{phrase}); }
LauncherError file_error(const fs::path& path, IoError error) {
  return LauncherError(LauncherError::File{path, std::move(error)});
}

// A folder counts as a build when it holds a regular file named proton; any error reads as false.
bool is_proton_folder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "proton", ec);
}

// Owns the part file's descriptor; the destructor closes it unless close() or a move has already
// set fd_ to -1.
class PartFile {
 public:
  explicit PartFile(int fd) : fd_(fd) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  static std::expected<PartFile, IoError> create(const fs::path& path) {
    // Never resumed: an earlier part file is truncated. A link planted under
    // that name is removed, never followed, and a FIFO there cannot keep the
    // open waiting for a reader.
    auto fd = base::open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!fd) return std::unexpected(io_error_from_errno(fd.error().value()));
    return PartFile(fd->release());
  }
  PartFile(PartFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

  // write may take fewer bytes than asked, so the loop goes on from what is left and retries on
  // EINTR.
  std::expected<void, IoError> write_all(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(io_error_from_errno(errno));
      }
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

  std::expected<void, IoError> close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(io_error_from_errno(errno));
    return {};
  }

 private:
  int fd_;
};

// Streams the archive into the part file, digesting and counting each chunk;
// gives the digest's hexadecimal text.
Result<std::string> fetch_archive(const ReleaseClient& client, const proto::Asset& archive, const fs::path& part,
                                  ProgressState& progress) {
  auto body = client.get_stream(archive.browser_download_url);
  if (!body) return std::unexpected(std::move(body.error()));
  *body = counting_received(std::move(*body), progress);
  // Made only once the head arrived, so a refused request leaves no new file.
  auto file = PartFile::create(part);
  if (!file) return std::unexpected(file_error(part, std::move(file.error())));
  Sha512 digest;
  std::array<std::byte, chunk_size> chunk{};
  for (;;) {
    auto n = (*body)->read(chunk);
    // A body that breaks or stalls fails as Io here, since get_stream has already accepted a 2xx
    // head.
    if (!n) return std::unexpected(LauncherError(LauncherError::Io{std::move(n.error())}));
    if (*n == 0) break;
    const std::span<const std::byte> bytes(chunk.data(), *n);
    digest.update(bytes);
    if (auto written = file->write_all(bytes); !written)
      return std::unexpected(file_error(part, std::move(written.error())));
    // done grows only after the chunk is in the file.
    progress.done.fetch_add(*n, std::memory_order_relaxed);
  }
  if (auto closed = file->close(); !closed) return std::unexpected(file_error(part, std::move(closed.error())));
  return hex_digest(digest.finish());
}

Result<std::filesystem::path> result_folder(const fs::path& target, const std::string& tag_name) {
  // A tag such as "../../x" must never name a folder outside the target.
  if (is_safe_single_name(tag_name) && is_proton_folder(target / tag_name)) return target / tag_name;
  // The archive's top folder may differ from the tag. find_proton then takes the highest-numbered
  // folder in target holding proton, which may also be one unpacked earlier.
  if (auto found = find_proton(target)) return *found;
  return std::unexpected(proton_error("the archive holds no proton"));
}

}  // namespace

bool is_safe_single_name(std::string_view name) {
  // Adds to proto::is_safe_relative_path the rule of no '/', so the name is a single entry of its
  // folder.
  return proto::is_safe_relative_path(name) && name.find('/') == std::string_view::npos;
}

const proto::Asset* pick_archive_asset(const proto::LatestRelease& release) {
  for (const proto::Asset& asset : release.assets) {
    const std::string_view name = asset.name;
    // From assets [a.tar.gz, GE-Proton9-20-x86_64.tar.gz] the second is chosen, since the first
    // lacks x86_64; among several matches the listing order decides.
    if (name.size() > 6 && name.ends_with(archive_suffix) && name.find("x86_64") != std::string_view::npos &&
        is_safe_single_name(name))
      return &asset;
  }
  return nullptr;
}

const proto::Asset* pick_checksum_asset(const proto::LatestRelease& release, const proto::Asset& archive) {
  // The archive was picked for its ".tar.gz" ending, so the stem is the name less 7 characters:
  // "P-x86_64.tar.gz" wants "P-x86_64.sha512sum".
  const std::string_view stem = std::string_view(archive.name).substr(0, archive.name.size() - archive_suffix.size());
  const std::string wanted = std::string(stem) + std::string(checksum_suffix);
  for (const proto::Asset& asset : release.assets)
    if (asset.name == wanted) return &asset;
  return nullptr;
}

std::string expected_digest(std::string_view text) {
  std::string word;
  while (!text.empty()) {
    // Decoding stops at the first invalid UTF-8 sequence, keeping the word so far. "ABC12
    // file.tar.gz" gives "abc12"; code points that are not ASCII are copied unchanged.
    const auto decoded = base::decode_code_point(text);
    if (!decoded) break;
    const std::string_view piece = text.substr(0, decoded->length);
    text.remove_prefix(decoded->length);
    if (base::is_white_space(decoded->value)) {
      // White space before the word is skipped; the first white space after it ends the word.
      if (!word.empty()) break;
      continue;
    }
    for (char c : piece) word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return word;
}

std::vector<std::uint32_t> version_numbers(const fs::path& path) {
  fs::path last = path.filename();
  // A path ending in a separator has an empty filename, so the name of the folder it names is read
  // instead.
  if (last.empty()) last = path.parent_path().filename();
  const std::string name = base::repair_utf8(last.string());
  std::vector<std::uint32_t> numbers;
  std::size_t i = 0;
  while (i < name.size()) {
    if (name[i] < '0' || name[i] > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(name.data() + i, name.data() + end, value);
    // from_chars fails on a run above 4294967295, which is then skipped: "Proton99999999999-2"
    // gives {2}.
    if (ec == std::errc{} && ptr == name.data() + end) numbers.push_back(value);
    i = end;
  }
  return numbers;
}

std::optional<fs::path> find_proton(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::pair<std::vector<std::uint32_t>, fs::path>> kept;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    if (is_proton_folder(entry)) kept.emplace_back(version_numbers(entry), entry);
  }
  if (kept.empty()) return std::nullopt;
  // stable_sort keeps listing order among equal lists, so back() is the later one. Lexicographic
  // order ranks {9,20} above {9,3} and {9} below {9,0}.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end());
  });
  return kept.back().second;
}

fs::path proton_folder(const fs::path& install_folder) {
  std::error_code ec;
  fs::path folder = fs::absolute(install_folder, ec);
  if (ec) folder = install_folder;
  folder = folder.lexically_normal();
  // "/x/Orvo/" has an empty last part, whose parent would be the install itself.
  if (folder.filename().empty() && folder.has_relative_path()) folder = folder.parent_path();
  // "/x/./Orvo/" normalizes to "/x/Orvo/", is trimmed to "/x/Orvo" and gives "/x/proton"; "/"
  // alone has no relative path and gives "/proton".
  return folder.parent_path() / "proton";
}

Result<fs::path> install_proton(const fs::path& target, ProgressState& progress, const ProtonOptions& options) {
  // Only the CA and the stall and low-speed limits pass on; the connect and head times keep the
  // ReleaseClientOptions defaults.
  ReleaseClientOptions client_options;
  client_options.ca_pem = options.ca_pem;
  client_options.stall = options.stall;
  client_options.low_speed = options.low_speed;
  auto client = ReleaseClient::create(client_options);
  if (!client) return std::unexpected(std::move(client.error()));

  auto answer = client->get_text(options.release_address);
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto release = proto::read_latest_release(*answer);
  if (!release) return std::unexpected(proton_error("GitHub's release list could not be read"));

  const proto::Asset* archive = pick_archive_asset(*release);
  if (archive == nullptr) return std::unexpected(proton_error("the release has no build for this machine"));
  const proto::Asset* checksum = pick_checksum_asset(*release, *archive);
  if (checksum == nullptr) return std::unexpected(proton_error("the release has no checksum for this machine's build"));

  // The checksum comes before the archive, so a missing or unreadable checksum costs no large
  // download.
  auto checksum_text = client->get_text(checksum->browser_download_url);
  if (!checksum_text) return std::unexpected(std::move(checksum_text.error()));
  const std::string expected = expected_digest(*checksum_text);

  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(file_error(target, io_error_from_code(ec)));

  // total is the size the release lists, not a Content-Length; done is reset so that each call
  // counts from 0.
  progress.total.store(archive->size, std::memory_order_relaxed);
  progress.done.store(0, std::memory_order_relaxed);

  // The part lies inside target, e.g. "target/GE-Proton9-20-x86_64.tar.gz.part", and create
  // truncates any leftover one.
  const fs::path part = target / (archive->name + ".part");
  auto actual = fetch_archive(*client, *archive, part, progress);
  if (!actual) return std::unexpected(std::move(actual.error()));
  // An empty checksum file gives "", which no digest equals.
  if (*actual != expected) {
    // A mismatched archive is deleted, with any removal error left unreported, and WrongFile names
    // the asset.
    fs::remove(part, ec);
    return std::unexpected(LauncherError(LauncherError::WrongFile{archive->name}));
  }

  if (auto unpacked = untar_gz(part, target); !unpacked) {
    const bool opening = unpacked.error().stage == UntarError::Stage::Open;
    return std::unexpected(file_error(opening ? part : target, std::move(unpacked.error().error)));
  }
  fs::remove(part, ec);
  return result_folder(target, release->tag_name);
}

Result<fs::path> download_proton(const fs::path& install_folder, ProgressState& progress,
                                 const ProtonOptions& options) {
  // The runner is unpacked beside the install: a second launcher on the
  // same folder would unpack into the same place. A folder that is not there
  // holds no install to guard, and is not made for the runner's sake.
  std::optional<FolderLock> lock;
  std::error_code ec;
  if (fs::is_directory(install_folder, ec)) {
    auto taken = FolderLock::take(install_folder);
    if (!taken) return std::unexpected(std::move(taken.error()));
    // The lock lives in this frame until install_proton returns, so it covers the whole download
    // and unpack.
    lock.emplace(std::move(*taken));
  }
  return install_proton(proton_folder(install_folder), progress, options);
}

}  // namespace orvo::launcher
