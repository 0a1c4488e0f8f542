#include "orvo/launcher/proton/untar.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

UntarError unpack_error(std::string text) {
  return UntarError{UntarError::Stage::Unpack,
                    io_error_with_text(std::make_error_code(std::errc::io_error), std::move(text))};
}

UntarError archive_failure(archive* a, std::string_view what) {
  const char* text = archive_error_string(a);
  return unpack_error(text != nullptr ? std::string(text) : std::string(what));
}

// A path from an entry: relative, and no ".." part. Checked on the text the
// archive gives, before anything is prefixed.
bool stays_inside(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (path.substr(start, end - start) == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

// A path whose every part is "." or empty: the target folder itself ("./"
// is how archives made with "-C folder ." name it).
bool names_the_target(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    const auto part = path.substr(start, end - start);
    if (!part.empty() && part != ".") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

// Rewrites the entry to land below base, or says why it may not.
std::expected<void, UntarError> place_entry(archive_entry* entry, const fs::path& base) {
  const char* name = archive_entry_pathname(entry);
  const std::string path = name != nullptr ? name : "";
  if (!stays_inside(path)) return std::unexpected(unpack_error("refused entry outside the target: " + path));
  // libarchive removes an empty folder that is in the way, so a symlink named
  // "." would put a link to anywhere in the target's own place.
  if (names_the_target(path) && (archive_entry_hardlink(entry) != nullptr || archive_entry_filetype(entry) != AE_IFDIR))
    return std::unexpected(unpack_error("refused entry replacing the target itself: " + path));
  // A hardlink entry reports no file type of its own: its link decides.
  if (const char* link = archive_entry_hardlink(entry); link != nullptr) {
    const std::string link_path = link;
    if (!stays_inside(link_path))
      return std::unexpected(unpack_error("refused hardlink outside the target: " + path + " -> " + link_path));
    archive_entry_set_hardlink(entry, (base / link_path).c_str());
  } else {
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      return std::unexpected(unpack_error("refused entry of an unsupported type: " + path));
  }
  archive_entry_set_pathname(entry, (base / path).c_str());
  return {};
}

std::expected<void, UntarError> copy_data(archive* in, archive* out) {
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return std::unexpected(archive_failure(in, "the archive could not be read"));
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN)
      return std::unexpected(archive_failure(out, "an entry could not be written"));
  }
}

}  // namespace

std::expected<void, UntarError> untar_gz(const fs::path& archive_path, const fs::path& target) {
  const Fd fd(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(UntarError{UntarError::Stage::Open, io_error_from_errno(errno)});

  // Symlinked folders above the target would otherwise trip the secure-symlink
  // check, which looks at every part of the absolute path.
  std::error_code ec;
  const fs::path base = fs::canonical(target, ec);
  if (ec) return std::unexpected(UntarError{UntarError::Stage::Unpack, io_error_from_code(ec)});

  const std::unique_ptr<archive, ReadFree> in(archive_read_new());
  const std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
  if (!in || !out) return std::unexpected(unpack_error("libarchive could not start"));
  // gzip and tar only: nothing else of libarchive's readers is reachable.
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Never OWNER or PERM: running as root would restore owners and set-id bits.
  // Never NOABSOLUTEPATHS: every path is absolute once prefixed with base.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_fd(in.get(), fd.get(), 65536) != ARCHIVE_OK)
    return std::unexpected(archive_failure(in.get(), "the archive could not be read"));

  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Warnings (a name the locale cannot show, an unknown pax key) are not
    // failures; every refusal of a rule is ARCHIVE_FAILED or worse.
    if (r < ARCHIVE_WARN) return std::unexpected(archive_failure(in.get(), "the archive could not be read"));
    if (auto placed = place_entry(entry, base); !placed) return placed;
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
      return std::unexpected(archive_failure(out.get(), "an entry could not be written"));
    if (auto copied = copy_data(in.get(), out.get()); !copied) return copied;
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      return std::unexpected(archive_failure(out.get(), "an entry could not be finished"));
  }
  if (archive_write_close(out.get()) < ARCHIVE_WARN)
    return std::unexpected(archive_failure(out.get(), "the target could not be finished"));
  return {};
}

}  // namespace orvo::launcher
