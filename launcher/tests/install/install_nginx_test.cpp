// The passes through the real LoginClient::download against a real nginx on
// loopback, with deltas made by Debian's bsdiff; and an update killed half
// way that the next run resumes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "install_helpers.h"
#include "orvo/config/valid_config.h"
#include "orvo/launcher/install.h"
#include "orvo/launcher/login_client.h"
#include "orvo/launcher/version_file.h"
#include "orvo/proto/patch_paths.h"
#include "orvo/test/nginx_server.h"
#include "orvo/test/test_pki.h"
#include "orvo/test/temp_dir.h"

extern char** environ;

namespace orvo::launcher {
namespace {

using namespace testing_install;
using test::NginxServer;

const std::string a1 = pattern(300'000, 11), a2 = pattern(300'000, 11).replace(1000, 5, "XXXXX") + "tail";
const std::string b1 = pattern(200'000, 12);
const std::map<std::string, std::string> odd{{"sp ace.bin", pattern(5000, 13)},
                                             {"ha#sh.bin", pattern(6000, 14)},
                                             {"per%cent.bin", pattern(7000, 15)},
                                             {"d\xC3\xAF/\xC3\xBCn\xC3\xAF.bin", pattern(8000, 16)}};

// The patch server's tree: patch 1 puts every file; patch 2 changes a.bin
// and offers the delta from patch 1's content.
void write_tree(const test::TempDir& tree) {
  std::vector<proto::Change> one{put_change("a.bin", a1), put_change("dir/b.bin", b1)};
  tree.write_file("patches/00001/files/a.bin", a1);
  tree.write_file("patches/00001/files/dir/b.bin", b1);
  for (const auto& [name, content] : odd) {
    one.push_back(put_change(name, content));
    tree.write_file("patches/00001/files/" + name, content);
  }
  const std::string delta = make_bsdiff(a1, a2);
  proto::Change two = put_change("a.bin", a2);
  std::get<proto::Put>(two.action).delta = proto::Delta{sha256_of(a1), delta.size(), sha256_of(delta)};
  tree.write_file("patches/00002/files/a.bin", a2);
  tree.write_file("patches/00002/deltas/a.bin", delta);
  tree.write_file("patches/00001/patch.json", manifest_json(1, one));
  tree.write_file("patches/00002/patch.json", manifest_json(2, {two}));
  tree.write_file("versions.json", versions_json(2, {1, 2}));
}

std::string config_text(const std::string& patch_url) {
  return "[login]\nservice = \"https://127.0.0.1:1/\"\n[tls]\npublic_roots = false\n[patch]\nurl = \"" +
         patch_url + "\"\n";
}

class InstallNginx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new test::TempDir;
    write_tree(*tree_);
    auto nginx = NginxServer::start(tree_->path(), test::shared_pki());
    if (nginx) nginx_ = nginx->release();
    else start_error_ = new std::string(nginx.error());
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete tree_;
    delete start_error_;
  }
  void SetUp() override { ASSERT_EQ(start_error_, nullptr) << *start_error_; }

  static LoginClient client(const std::string& prefix = "") {
    auto config = config::parse_config(config_text(nginx_->http_base() + prefix));
    EXPECT_TRUE(config);
    auto made = LoginClient::create(*config, std::nullopt);
    EXPECT_TRUE(made);
    return *made;
  }

  // The access log's request paths (without the leading "/") since `from`.
  static std::vector<std::string> requests_since(std::size_t from) {
    std::vector<std::string> out;
    auto lines = nginx_->access_log_lines();
    for (std::size_t i = from; i < lines.size(); ++i) out.push_back(lines[i].substr(1, lines[i].find(' ') - 1));
    return out;
  }
  static std::size_t log_size() { return nginx_->access_log_lines().size(); }
  static std::string uri(std::string_view path) { return percent_encode_path(path); }

  static void expect_installed(const fs::path& root) {
    EXPECT_EQ(read_all(root / "a.bin"), a2);
    EXPECT_EQ(read_all(root / "dir/b.bin"), b1);
    for (const auto& [name, content] : odd) EXPECT_EQ(read_all(root / name), content) << name;
    EXPECT_EQ(read_installed_version(root), 2u);
    for (const auto& entry : fs::recursive_directory_iterator(root))
      EXPECT_FALSE(entry.path().native().ends_with(".orvo-download")) << entry.path();
  }

  static inline test::TempDir* tree_ = nullptr;
  static inline NginxServer* nginx_ = nullptr;
  static inline std::string* start_error_ = nullptr;
};

TEST_F(InstallNginx, FullInstallThenOnlyTheDeltaForTheNextPatch) {
  test::TempDir dir;
  const fs::path root = dir / "game";
  const std::size_t start = log_size();
  ProgressState progress;
  auto r = update_client(root, client(), progress);
  ASSERT_TRUE(r) << describe_launcher_error(r.error());
  EXPECT_EQ(*r, (InstallReport{7, 0, 0, 2}));
  expect_installed(root);
  const auto requests = requests_since(start);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), uri("patches/00002/deltas/a.bin")), 1);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), uri("patches/00002/files/a.bin")), 0);
  for (const auto& [name, content] : odd)
    EXPECT_EQ(std::count(requests.begin(), requests.end(), uri("patches/00001/files/" + name)), 1) << name;
}

TEST_F(InstallNginx, UpdateFromOneFetchesOnlyTheDelta) {
  test::TempDir root;
  root.write_file("a.bin", a1);
  root.write_file("dir/b.bin", b1);
  for (const auto& [name, content] : odd) root.write_file(name, content);
  root.write_file(".orvo-version", "1");
  const std::size_t start = log_size();
  ProgressState progress;
  auto r = update_client(root.path(), client(), progress);
  ASSERT_TRUE(r) << describe_launcher_error(r.error());
  EXPECT_EQ(*r, (InstallReport{1, 0, 1, 2}));
  expect_installed(root.path());
  EXPECT_EQ(requests_since(start),
            (std::vector<std::string>{"versions.json", "patches/00002/patch.json", "patches/00002/deltas/a.bin"}));
}

TEST_F(InstallNginx, RepairOfADamagedInstall) {
  test::TempDir dir;
  const fs::path root = dir / "game";
  ProgressState first;
  ASSERT_TRUE(update_client(root, client(), first));
  dir.write_file("game/dir/b.bin", pattern(200'000, 99));  // altered
  fs::remove(root / "sp ace.bin");                          // deleted
  fs::rename(root / "ha#sh.bin", root / "ha#sh.bin.orvo-download");  // a side that holds the right bytes
  const std::size_t start = log_size();
  ProgressState progress;
  auto r = verify_and_repair(root, client(), progress);
  ASSERT_TRUE(r) << describe_launcher_error(r.error());
  EXPECT_EQ(*r, (InstallReport{3, 0, 2, 2}));
  expect_installed(root);
  auto requests = requests_since(start);
  std::sort(requests.begin(), requests.end());
  EXPECT_EQ(requests, (std::vector<std::string>{"patches/00001/files/dir/b.bin", "patches/00001/files/sp%20ace.bin",
                                                "patches/00001/patch.json", "patches/00002/patch.json",
                                                "versions.json"}));
  EXPECT_EQ(progress.done.load(), progress.total.load());
}

TEST_F(InstallNginx, AServerThatIgnoresRangesStartsThePartialSideOver) {
  test::TempDir dir;
  const fs::path root = dir / "game";
  dir.write_file("game/dir/b.bin.orvo-download", b1.substr(0, 1000));
  const std::size_t start = log_size();
  ProgressState progress;
  auto r = update_client(root, client("norange/"), progress);
  ASSERT_TRUE(r) << describe_launcher_error(r.error());
  expect_installed(root);
  const auto lines = nginx_->access_log_lines();
  bool seen = false;
  for (std::size_t i = start; i < lines.size(); ++i)
    if (lines[i].starts_with("/norange/patches/00001/files/dir/b.bin ")) {
      EXPECT_EQ(lines[i], "/norange/patches/00001/files/dir/b.bin 200 bytes=1000- " + std::to_string(b1.size()));
      seen = true;
    }
  EXPECT_TRUE(seen);
}

// --- kill and resume, through the driver ---

pid_t spawn_driver(const fs::path& config, const fs::path& root) {
  const std::string driver = ORVO_INSTALL_DRIVER, c = config.string(), r = root.string();
  std::vector<char*> argv{const_cast<char*>(driver.c_str()), const_cast<char*>("update"),
                          const_cast<char*>("--config"), const_cast<char*>(c.c_str()),
                          const_cast<char*>("--root"), const_cast<char*>(r.c_str()), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, driver.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KillAndResume, AKilledUpdateResumesFromItsSideFile) {
  test::TempDir tree;
  const std::string big = pattern(8u << 20, 21);
  tree.write_file("patches/00001/files/big.bin", big);
  tree.write_file("patches/00001/patch.json", manifest_json(1, {put_change("big.bin", big)}));
  tree.write_file("versions.json", versions_json(1, {big.size()}));
  auto started = NginxServer::start(tree.path(), test::shared_pki());
  ASSERT_TRUE(started) << started.error();
  std::unique_ptr<NginxServer> nginx(std::move(*started));

  test::TempDir dir;
  const fs::path root = dir / "game";
  const fs::path slow = dir.write_file("slow.toml", config_text(nginx->http_base() + "slow/"));
  const fs::path fast = dir.write_file("fast.toml", config_text(nginx->http_base()));
  const fs::path side = root / "big.bin.orvo-download";

  const pid_t first = spawn_driver(slow, root);
  ASSERT_GT(first, 0);
  // Poll with a generous guard; the rate limit makes 2 MiB take about 2 s.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::error_code ec;
  while (!(fs::file_size(side, ec) >= (2u << 20) && !ec) && std::chrono::steady_clock::now() < guard)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(first, SIGKILL);
  wait_exit(first);
  const std::uint64_t k = fs::file_size(side);
  ASSERT_GE(k, 2u << 20);
  ASSERT_LT(k, big.size());

  const pid_t second = spawn_driver(fast, root);
  ASSERT_GT(second, 0);
  EXPECT_EQ(wait_exit(second), 0);
  EXPECT_EQ(sha256_of(read_all(root / "big.bin")), sha256_of(big));
  EXPECT_FALSE(fs::exists(side));
  EXPECT_EQ(read_installed_version(root), 1u);
  const std::string resumed = "/patches/00001/files/big.bin 206 bytes=" + std::to_string(k) + "- " +
                              std::to_string(big.size() - k);
  const auto lines = nginx->access_log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), resumed), lines.end()) << resumed;
}

}  // namespace
}  // namespace orvo::launcher
