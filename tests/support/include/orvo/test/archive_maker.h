/*
 * Builds tar.gz files for tests in three ways. write_tar_gz sets each Entry's type, mode, owner
 * and link target through libarchive's pax writer. ustar_header and raw_tar_gz let a test lay out
 * tar blocks by hand and gzip them unchanged. gnu_tar_gz runs the system tar on a folder. The
 * Entry factories fill in the kind and a default mode, with uid 0.
 */
#pragma once
// Test archives: hostile tar.gz files written entry by entry with libarchive
// (it writes whatever it is given), and ordinary ones with GNU tar.

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace orvo::testing::archives {

struct Entry {
  enum class Kind { File, Folder, Symlink, Hardlink, CharDevice, Fifo };
  Kind kind = Kind::File;
  std::string path;
  std::string data;  // a file's bytes, or a link's target
  int mode = 0644;
  // Owner written into the header; every factory leaves it 0.
  int uid = 0;
};

inline Entry file(std::string path, std::string data, int mode = 0644) {
  return Entry{Entry::Kind::File, std::move(path), std::move(data), mode, 0};
}
inline Entry folder(std::string path) { return Entry{Entry::Kind::Folder, std::move(path), {}, 0755, 0}; }
inline Entry symlink(std::string path, std::string to) {
  return Entry{Entry::Kind::Symlink, std::move(path), std::move(to), 0777, 0};
}
inline Entry hardlink(std::string path, std::string to) {
  return Entry{Entry::Kind::Hardlink, std::move(path), std::move(to), 0644, 0};
}
// For CharDevice and Fifo; no data is written for them.
inline Entry special(Entry::Kind kind, std::string path) { return Entry{kind, std::move(path), {}, 0644, 0}; }

// Writes a gzip pax tar holding exactly these entries; false on a failure.
inline bool write_tar_gz(const std::filesystem::path& out, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  // If any setup step fails, the loop stops at once, but the archive is still closed and freed
  // below.
  bool ok = archive_write_add_filter_gzip(a) == ARCHIVE_OK &&
            archive_write_set_format_pax_restricted(a) == ARCHIVE_OK &&
            archive_write_open_filename(a, out.c_str()) == ARCHIVE_OK;
  for (const Entry& e : entries) {
    if (!ok) break;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    archive_entry_set_uid(entry, e.uid);
    // Every entry gets the same fixed modification time.
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.kind) {
      case Entry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case Entry::Kind::Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case Entry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      // A hardlink is a regular-file header naming its target. No size is set, and since only File
      // entries write data, it has no body.
      case Entry::Kind::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
      case Entry::Kind::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case Entry::Kind::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    ok = archive_write_header(a, entry) == ARCHIVE_OK;
    // Empty files skip the data call and consist of a header alone.
    if (ok && e.kind == Entry::Kind::File && !e.data.empty())
      ok = archive_write_data(a, e.data.data(), e.data.size()) == static_cast<la_ssize_t>(e.data.size());
    archive_entry_free(entry);
  }
  // Close runs even after an earlier failure, and either failure makes the result false.
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}

// One ustar header block; libarchive's tar writers never give a hardlink a
// body, so entries like that are made by hand.
inline std::string ustar_header(const std::string& name, char type, const std::string& link, std::size_t size) {
  std::string h(512, '\0');
  const auto put = [&](std::size_t at, const std::string& text) { h.replace(at, text.size(), text); };
  const auto octal = [](std::size_t value, int width) {
    // Each field gets width-1 zero-padded octal digits and keeps its last byte NUL from the blank
    // header; octal(10, 12) gives "00000000012".
    std::string out(static_cast<std::size_t>(width - 1), '0');
    for (auto i = out.size(); i-- > 0 && value != 0; value /= 8) out[i] = static_cast<char>('0' + value % 8);
    return out;
  };
  // Offsets follow the ustar layout: name, mode, uid, gid, size, mtime, checksum, type, link name,
  // then magic with version.
  put(0, name);
  put(100, octal(0644, 8));
  put(108, octal(0, 8));
  put(116, octal(0, 8));
  put(124, octal(size, 12));
  put(136, octal(1700000000, 12));
  // The checksum field counts as eight spaces while the sum is taken, as ustar requires.
  put(148, std::string(8, ' '));
  h[156] = type;
  put(157, link);
  put(257, std::string("ustar\0"
                       "00",
                       8));
  unsigned sum = 0;
  for (char c : h) sum += static_cast<unsigned char>(c);
  // Six octal digits replace the first six spaces, and the last two stay spaces.
  put(148, octal(sum, 7));
  return h;
}

// The bytes as they are, gzip-compressed: a tar stream made by hand.
inline bool raw_tar_gz(const std::filesystem::path& out, const std::string& tar) {
  archive* a = archive_write_new();
  archive_entry* entry = archive_entry_new();
  // The raw format writes only this entry's data, so the name is not stored; the size must match
  // the bytes written below.
  archive_entry_set_pathname(entry, "raw");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_size(entry, static_cast<la_int64_t>(tar.size()));
  bool ok = archive_write_add_filter_gzip(a) == ARCHIVE_OK && archive_write_set_format_raw(a) == ARCHIVE_OK &&
            archive_write_open_filename(a, out.c_str()) == ARCHIVE_OK && archive_write_header(a, entry) == ARCHIVE_OK &&
            archive_write_data(a, tar.data(), tar.size()) == static_cast<la_ssize_t>(tar.size());
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_entry_free(entry);
  archive_write_free(a);
  return ok;
}

// GNU tar -czf out -C folder names...
inline bool gnu_tar_gz(const std::filesystem::path& out, const std::filesystem::path& folder,
                       const std::string& names) {
  // Paths are single-quoted, but names goes in as written, so a caller can pass several names.
  const std::string command = "tar -czf '" + out.string() + "' -C '" + folder.string() + "' " + names;
  // Any nonzero status from the shell gives false.
  return std::system(command.c_str()) == 0;
}

}  // namespace orvo::testing::archives
