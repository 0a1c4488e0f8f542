/*
 * Exercises untar_gz, which unpacks a gzip-compressed tar file into an existing target folder and
 * reports failure as an UntarError naming its stage, Open or Unpack. Archives come from three
 * sources: the system tar (gnu_tar_gz), Entry lists written by write_tar_gz, or hand-built ustar
 * bytes via raw_tar_gz. The Untar fixture makes a nested target and a victim file outside it. The
 * hostile cases then compare a listing of everything outside the target before and after each
 * refused archive.
 */
#include "orvo/launcher/proton/untar.h"

#include "orvo/test/archive_maker.h"
#include "orvo/test/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;
using namespace orvo::testing::archives;

// Reads the whole file as raw bytes, so binary archives round-trip unchanged for the corruption
// cases.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every path below root that is not below skip, as text.
std::set<std::string> listing(const fs::path& root, const fs::path& skip) {
  std::set<std::string> paths;
  // disable_recursion_pending keeps the iterator out of skip, and the continue leaves skip itself
  // unlisted, so nothing the target holds affects the comparison.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    paths.insert(it->path().string());
  }
  return paths;
}

class Untar : public ::testing::Test {
 protected:
  // The victim sits beside the target's ancestors, not inside them, so a write that escapes the
  // target shows up as changed victim text or a new path in the listing.
  void SetUp() override {
    fs::create_directories(target);
    dir.write_file("outside/victim", "original");
  }
  // Each call overwrites the same test.tar.gz, so only the latest archive exists at a time.
  fs::path archive_of(const std::vector<Entry>& entries) {
    const fs::path out = dir / "test.tar.gz";
    EXPECT_TRUE(write_tar_gz(out, entries));
    return out;
  }
  orvo::testing::TempDir dir;
  fs::path target = dir / "a" / "b" / "target";
};

// Covers a 0755 script, a 200000-byte file spanning many 512-byte tar blocks, and a relative
// directory symlink that must come back as a link with its text unchanged.
TEST_F(Untar, UnpacksAnOrdinaryGnuTarArchive) {
  dir.write_file("src/GE-Proton9-20/proton", "#!/bin/sh\necho proton\n");
  dir.write_file("src/GE-Proton9-20/files/lib/x.so", std::string(200000, 'x'));
  fs::create_directory_symlink("files/lib", dir / "src/GE-Proton9-20/lib");
  fs::permissions(dir / "src/GE-Proton9-20/proton", fs::perms(0755));
  ASSERT_TRUE(gnu_tar_gz(dir / "good.tar.gz", dir / "src", "GE-Proton9-20"));

  ASSERT_TRUE(untar_gz(dir / "good.tar.gz", target));
  const fs::path p = target / "GE-Proton9-20";
  EXPECT_EQ(read_text(p / "proton"), "#!/bin/sh\necho proton\n");
  EXPECT_NE(fs::status(p / "proton").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(read_text(p / "files/lib/x.so"), std::string(200000, 'x'));
  EXPECT_TRUE(fs::is_symlink(p / "lib"));
  EXPECT_EQ(fs::read_symlink(p / "lib"), "files/lib");

  // Archives made with "-C folder ." name every entry "./...".
  ASSERT_TRUE(gnu_tar_gz(dir / "dot.tar.gz", dir / "src", "."));
  // The target is emptied so the dot-prefixed archive is checked on its own, not against files
  // left by the first unpack.
  fs::remove_all(target);
  fs::create_directories(target);
  ASSERT_TRUE(untar_gz(dir / "dot.tar.gz", target));
  EXPECT_EQ(read_text(p / "files/lib/x.so"), std::string(200000, 'x'));
}

// Every case must fail at Unpack with a message, leave the rest of the temporary folder exactly as
// listed before, and keep the target a real folder, not a link. The target is rebuilt after each
// case, since entries ahead of the hostile one may already have been written.
TEST_F(Untar, RefusesHostileEntriesAndWritesNothingOutside) {
  const std::string outside = (dir / "outside").string();
  const struct {
    const char* name;
    std::vector<Entry> entries;
  } cases[] = {
      {"dot-dot", {folder("P"), file("../x", "pwned")}},
      {"dot-dot inside", {file("P/../../../x", "pwned")}},
      {"absolute", {file(outside + "/x", "pwned")}},
      {"write through a symlink", {symlink("P/esc", outside), file("P/esc/pwned", "pwned")}},
      {"hardlink leaving", {hardlink("P/h", "../../../etc/hostname")}},
      {"hardlink absolute", {hardlink("P/h", outside + "/victim")}},
      {"hardlink through a symlink", {symlink("P/s", outside), hardlink("P/h", "P/s/victim")}},
      {"character device", {folder("P"), special(Entry::Kind::CharDevice, "P/null")}},
      {"fifo", {special(Entry::Kind::Fifo, "P/fifo")}},
      {"the target itself a symlink", {symlink(".", outside), file("pwned", "pwned")}},
      {"the target itself a symlink, ./", {symlink("./", outside)}},
      {"the target itself a file", {file("./.", "pwned")}},
      {"the target itself a hardlink", {hardlink(".", "P")}},
  };
  // The hostname file's link count is sampled so the hardlink cases can be shown not to have
  // linked to it; the check is skipped where that file does not exist.
  struct stat hostname_before {};
  const bool has_hostname = ::stat("/etc/hostname", &hostname_before) == 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = archive_of(c.entries);
    const auto before = listing(dir.path(), target);
    const auto result = untar_gz(archive, target);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().stage, UntarError::Stage::Unpack);
    EXPECT_FALSE(result.error().error.text.empty());
    EXPECT_EQ(listing(dir.path(), target), before);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(target)));
    EXPECT_EQ(read_text(dir / "outside/victim"), "original");
    EXPECT_FALSE(fs::exists(target / "P/h"));
    EXPECT_FALSE(fs::exists(target / "P/null"));
    EXPECT_FALSE(fs::exists(target / "P/fifo"));
    fs::remove_all(target);
    fs::create_directories(target);
  }
  struct stat hostname_after {};
  if (has_hostname) {
    ASSERT_EQ(::stat("/etc/hostname", &hostname_after), 0);
    EXPECT_EQ(hostname_after.st_nlink, hostname_before.st_nlink);
  }
}

// P/s is a symlink (type 2) to the victim, then P/h is a hardlink (type 1) to P/s carrying 5 data
// bytes. Those bytes are padded to one 512-byte block by 507 NULs, followed by two zero blocks
// that end the archive.
TEST_F(Untar, AHardlinkCarryingDataNeverWritesThroughASymlink) {
  const std::string victim = (dir / "outside/victim").string();
  std::string tar = ustar_header("P/s", '2', victim, 0) + ustar_header("P/h", '1', "P/s", 5) + "pwned" +
                    std::string(507, '\0') + std::string(1024, '\0');
  ASSERT_TRUE(raw_tar_gz(dir / "raw.tar.gz", tar));
  (void)untar_gz(dir / "raw.tar.gz", target);  // refused or harmless, never through the link
  EXPECT_EQ(read_text(victim), "original");
}

// The archive asks for set-user-id 04755 with owner 4321 and set-group-id 02644. Both files must
// lose every bit in 07000, the tool must keep the owner's rwx, and it must belong to the effective
// user running the test.
TEST_F(Untar, NeverRestoresSetIdBitsOrOwners) {
  Entry setuid = file("P/tool", "#!/bin/sh\n", 04755);
  setuid.uid = 4321;
  ASSERT_TRUE(untar_gz(archive_of({setuid, file("P/plain", "x", 02644)}), target));
  struct stat tool {};
  ASSERT_EQ(::stat((target / "P/tool").c_str(), &tool), 0);
  EXPECT_EQ(tool.st_mode & 07000, 0u);
  EXPECT_EQ(tool.st_mode & 0700, 0700u);
  EXPECT_EQ(tool.st_uid, ::geteuid());
  struct stat plain {};
  ASSERT_EQ(::stat((target / "P/plain").c_str(), &plain), 0);
  EXPECT_EQ(plain.st_mode & 07000, 0u);
}

// The later regular-file entry with the same name must replace the link itself, not open it and
// overwrite what it points to.
TEST_F(Untar, AFileReplacingASymlinkLeavesItsTargetAlone) {
  const std::string victim = (dir / "outside/victim").string();
  ASSERT_TRUE(untar_gz(archive_of({symlink("P/l", victim), file("P/l", "new")}), target));
  EXPECT_FALSE(fs::is_symlink(target / "P/l"));
  EXPECT_EQ(read_text(target / "P/l"), "new");
  EXPECT_EQ(read_text(victim), "original");
}

// A folder's mode and time are set once the archive ends; a symlink that took
// the folder's name meanwhile must not carry them to a folder outside.
TEST_F(Untar, AFolderReplacedByASymlinkKeepsItsLateFixesInside) {
  // The folder's 0700 mode and current modification time are recorded, so a mode or time meant for
  // P/d that lands on the outside folder is caught.
  const fs::path victim = dir / "outside";
  fs::permissions(victim, fs::perms(0700));
  const auto mtime_before = fs::last_write_time(victim);
  (void)untar_gz(archive_of({folder("P/d"), symlink("P/d", victim.string())}), target);
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::last_write_time(victim), mtime_before);
  EXPECT_EQ(read_text(victim / "victim"), "original");
}

// A link count of 2 shows P/b is a real hardlink to P/a, not a second copy.
TEST_F(Untar, HardlinksInsideTheTargetWork) {
  ASSERT_TRUE(untar_gz(archive_of({file("P/a", "same"), hardlink("P/b", "P/a")}), target));
  EXPECT_EQ(read_text(target / "P/b"), "same");
  EXPECT_EQ(fs::hard_link_count(target / "P/a"), 2u);
}

// Links among the target's own ancestors are followed normally; only what the archive creates
// inside the target is held to staying inside.
TEST_F(Untar, TargetBelowASymlinkedFolderUnpacks) {
  fs::create_directories(dir / "real/t");
  fs::create_directory_symlink(dir / "real", dir / "linked");
  ASSERT_TRUE(untar_gz(archive_of({folder("P"), file("P/proton", "x")}), dir / "linked/t"));
  EXPECT_EQ(read_text(dir / "real/t/P/proton"), "x");
}

TEST_F(Untar, BrokenArchivesFailWhereTheyFail) {
  // A missing archive fails at Open, with the system error kept as std::errc.
  const auto missing = untar_gz(dir / "missing.tar.gz", target);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().stage, UntarError::Stage::Open);
  EXPECT_EQ(missing.error().error.code, std::errc::no_such_file_or_directory);

  const fs::path good = archive_of({file("P/proton", std::string(5000, 'p'))});
  std::string bytes = read_text(good);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not gzip", "plain text, neither gzip nor tar"},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"corrupt",
       [&] {
         std::string b = bytes;
         // XOR with 0x5a from byte 20 up to the last 8 bytes scrambles the compressed data. It
         // keeps the first 20 bytes and the final 8-byte gzip trailer, so the gzip magic still
         // matches and the failure comes later.
         for (std::size_t i = 20; i < b.size() - 8; ++i) b[i] = static_cast<char>(b[i] ^ 0x5a);
         return b;
       }()},
  };
  // All three fail at Unpack: even text that is not gzip is opened without error and only rejected
  // while reading.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.write_file("bad.tar.gz", c.bytes);
    const auto result = untar_gz(path, target);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().stage, UntarError::Stage::Unpack);
  }
}

}  // namespace
}  // namespace orvo::launcher
