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
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "install_helpers.h"
#include "orvo/config/valid_config.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/launcher/install/file_jobs.h"
#include "orvo/launcher/install/install.h"
#include "orvo/launcher/transfer/side_file.h"
#include "orvo/launcher/transfer/version_file.h"
#include "orvo/proto/patch_paths.h"
#include "orvo/test/fake_login_service.h"
#include "orvo/test/nginx_server.h"
#include "orvo/test/temp_dir.h"
#include "orvo/test/test_pki.h"

extern char** environ;

namespace orvo::launcher {
namespace {

using namespace testing;
using orvo::testing::NginxServer;

const std::string a1 = pattern(300'000, 11), a2 = pattern(300'000, 11).replace(1000, 5, "XXXXX") + "tail";
const std::string b1 = pattern(200'000, 12);
const std::map<std::string, std::string> odd{{"sp ace.bin", pattern(5000, 13)},
                                             {"ha#sh.bin", pattern(6000, 14)},
                                             {"per%cent.bin", pattern(7000, 15)},
                                             {"d\xC3\xAF/\xC3\xBCn\xC3\xAF.bin", pattern(8000, 16)}};

// The patch server's tree: patch 1 puts every file; patch 2 changes a.bin
// and offers the delta from patch 1's content.
void write_tree(const orvo::testing::TempDir& tree) {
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
  return "[login]\nservice = \"https://127.0.0.1:1/\"\n[tls]\npublic_roots = false\n[patch]\nurl = \"" + patch_url +
         "\"\n";
}

class InstallNginx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new orvo::testing::TempDir;
    write_tree(*tree_);
    // /stale416/ answers every ranged request 416, as a server does whose
    // file is no longer the one the side file began.
    const std::string stale =
        "    location /stale416/ { alias \"" + tree_->path().string() + "/\"; if ($http_range) { return 416; } }\n";
    auto nginx = NginxServer::start(tree_->path(), orvo::testing::shared_pki(), stale);
    if (nginx)
      nginx_ = nginx->release();
    else
      start_error_ = new std::string(nginx.error());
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

  static inline orvo::testing::TempDir* tree_ = nullptr;
  static inline NginxServer* nginx_ = nullptr;
  static inline std::string* start_error_ = nullptr;
};

TEST_F(InstallNginx, FullInstallThenOnlyTheDeltaForTheNextPatch) {
  orvo::testing::TempDir dir;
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
  orvo::testing::TempDir root;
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
  orvo::testing::TempDir dir;
  const fs::path root = dir / "game";
  ProgressState first;
  ASSERT_TRUE(update_client(root, client(), first));
  dir.write_file("game/dir/b.bin", pattern(200'000, 99));            // altered
  fs::remove(root / "sp ace.bin");                                   // deleted
  fs::rename(root / "ha#sh.bin", root / "ha#sh.bin.orvo-download");  // a side that holds the right bytes
  const std::size_t start = log_size();
  ProgressState progress;
  auto r = verify_and_repair(root, client(), progress);
  ASSERT_TRUE(r) << describe_launcher_error(r.error());
  EXPECT_EQ(*r, (InstallReport{3, 0, 2, 2}));
  expect_installed(root);
  auto requests = requests_since(start);
  std::sort(requests.begin(), requests.end());
  EXPECT_EQ(requests,
            (std::vector<std::string>{"patches/00001/files/dir/b.bin", "patches/00001/files/sp%20ace.bin",
                                      "patches/00001/patch.json", "patches/00002/patch.json", "versions.json"}));
  EXPECT_EQ(progress.done.load(), progress.total.load());
}

TEST_F(InstallNginx, AServerThatIgnoresRangesStartsThePartialSideOver) {
  orvo::testing::TempDir dir;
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

TEST_F(InstallNginx, A416ToTheResumeStartsTheSideOverOnce) {
  orvo::testing::TempDir dir;
  const fs::path root = dir / "game";
  dir.write_file("game/dir/b.bin.orvo-download", pattern(1000, 77));  // stale bytes
  const std::size_t start = log_size();
  ProgressState progress;
  auto r = update_client(root, client("stale416/"), progress);
  ASSERT_TRUE(r) << describe_launcher_error(r.error());
  expect_installed(root);
  // The access log's "$status $http_range": one refused resume, one whole download.
  std::vector<std::string> seen;
  const auto lines = nginx_->access_log_lines();
  for (std::size_t i = start; i < lines.size(); ++i)
    if (lines[i].starts_with("/stale416/patches/00001/files/dir/b.bin ")) seen.push_back(lines[i]);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].starts_with("/stale416/patches/00001/files/dir/b.bin 416 bytes=1000- ")) << seen[0];
  EXPECT_EQ(seen[1], "/stale416/patches/00001/files/dir/b.bin 200 - " + std::to_string(b1.size()));
}

// --- answers only the fake gives, through the real LoginClient ---

class InstallFake : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = orvo::testing::FakeLoginService::start(&orvo::testing::shared_pki());
    ASSERT_TRUE(fake) << fake.error();
    fake_ = std::move(*fake);
  }
  LoginClient client(ClientOptions options = {}) const {
    auto config = config::parse_config(config_text(fake_->base() + "patch/"));
    EXPECT_TRUE(config);
    auto made = LoginClient::create(*config, orvo::testing::shared_pki().ca_pem(), options);
    EXPECT_TRUE(made);
    return *made;
  }
  std::vector<std::string> ranges(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& request : fake_->requests()) {
      if (request.path != path) continue;
      std::string range = "-";
      for (const auto& [name, value] : request.headers)
        if (name == "Range") range = value;
      out.push_back(range);
    }
    return out;
  }
  std::unique_ptr<orvo::testing::FakeLoginService> fake_;
};

TEST_F(InstallFake, A416ToTheWholeFileIsRefusedNamingTheFile) {
  const proto::Change change = put_change("x.bin", b1);
  fake_->on("GET", "/patch/patches/00001/files/x.bin", orvo::testing::FakeLoginService::reply(416));
  orvo::testing::TempDir root;
  root.write_file("x.bin.orvo-download", b1.substr(0, 1000));
  ProgressState progress;
  auto r = install_file(root.path(), 1, change, client(), progress);
  ASSERT_FALSE(r);
  EXPECT_EQ(kind_of(r.error()), "Refused");
  EXPECT_EQ(describe_launcher_error(r.error()),
            "the patch server answered 416: patches/00001/files/x.bin: not that range");
  // Refused is not retried: one resume, one whole request, and the stale side is gone.
  EXPECT_EQ(ranges("/patch/patches/00001/files/x.bin"), (std::vector<std::string>{"bytes=1000-", "-"}));
  EXPECT_FALSE(fs::exists(root / "x.bin.orvo-download"));
}

TEST_F(InstallFake, ATricklingBodyTimesOutIsRetriedAndKeepsTheSide) {
  const std::string content = pattern(4000, 31);
  const proto::Change change = put_change("x.bin", content);
  orvo::testing::FakeLoginService::Reply trickle = orvo::testing::FakeLoginService::reply(200, content);
  trickle.trickle_bytes = 4;
  trickle.trickle_pause = std::chrono::milliseconds(30);
  fake_->on("GET", "/patch/patches/00001/files/x.bin", trickle);
  ClientOptions options;
  options.download_stall = std::chrono::milliseconds(3000);
  options.download_low_speed = LowSpeedLimit{1024, std::chrono::milliseconds(250)};
  orvo::testing::TempDir root;
  ProgressState progress;
  auto r = install_file(root.path(), 1, change, client(options), progress);
  ASSERT_FALSE(r);
  EXPECT_EQ(kind_of(r.error()), "Http");
  EXPECT_EQ(describe_launcher_error(r.error()), "x.bin: the patch server sent under 1 KB/s for 60 s");
  // Three attempts, each resuming from what the one before kept.
  const auto asked = ranges("/patch/patches/00001/files/x.bin");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], "-");
  EXPECT_TRUE(asked[1].starts_with("bytes=")) << asked[1];
  const auto side = read_all(root / "x.bin.orvo-download");
  EXPECT_GT(side.size(), 0u);
  EXPECT_EQ(side, content.substr(0, side.size()));
  EXPECT_EQ(progress.done.load(), 0u);
  EXPECT_FALSE(fs::exists(root / "x.bin"));
}

// --- kill and resume, through the driver ---

pid_t spawn_driver(const fs::path& config, const fs::path& root) {
  const std::string driver = ORVO_INSTALL_DRIVER, c = config.string(), r = root.string();
  std::vector<char*> argv{const_cast<char*>(driver.c_str()),
                          const_cast<char*>("update"),
                          const_cast<char*>("--config"),
                          const_cast<char*>(c.c_str()),
                          const_cast<char*>("--root"),
                          const_cast<char*>(r.c_str()),
                          nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, driver.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One big file on nginx, and the driver's updates of one folder from it,
// slowly (1 MB/s) or at once.
class DriverRuns : public ::testing::Test {
 protected:
  void serve(std::size_t size, unsigned salt) {
    big_ = pattern(size, salt);
    tree_.write_file("patches/00001/files/big.bin", big_);
    tree_.write_file("patches/00001/patch.json", manifest_json(1, {put_change("big.bin", big_)}));
    tree_.write_file("versions.json", versions_json(1, {big_.size()}));
    auto started = NginxServer::start(tree_.path(), orvo::testing::shared_pki());
    ASSERT_TRUE(started) << started.error();
    nginx_ = std::move(*started);
    slow_ = dir_.write_file("slow.toml", config_text(nginx_->http_base() + "slow/"));
    fast_ = dir_.write_file("fast.toml", config_text(nginx_->http_base()));
  }

  // Polls, with a generous guard, until the side file holds at least n bytes.
  void wait_for_side(std::uint64_t n) const {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::error_code ec;
    while (!(fs::file_size(side_, ec) >= n && !ec) && std::chrono::steady_clock::now() < guard)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  void expect_installed() const {
    EXPECT_EQ(sha256_of(read_all(root_ / "big.bin")), sha256_of(big_));
    EXPECT_FALSE(fs::exists(side_));
    EXPECT_EQ(read_installed_version(root_), 1u);
  }

  orvo::testing::TempDir tree_, dir_;
  std::unique_ptr<NginxServer> nginx_;
  std::string big_;
  fs::path slow_, fast_;
  const fs::path root_ = dir_ / "game";
  const fs::path side_ = root_ / "big.bin.orvo-download";
};

TEST_F(DriverRuns, AKilledUpdateResumesFromItsSideFile) {
  serve(8u << 20, 21);
  const pid_t first = spawn_driver(slow_, root_);
  ASSERT_GT(first, 0);
  wait_for_side(2u << 20);  // about 2 s at the rate limit
  ::kill(first, SIGKILL);
  wait_exit(first);
  const std::uint64_t k = fs::file_size(side_);
  ASSERT_GE(k, 2u << 20);
  ASSERT_LT(k, big_.size());

  const pid_t second = spawn_driver(fast_, root_);
  ASSERT_GT(second, 0);
  EXPECT_EQ(wait_exit(second), 0);
  expect_installed();
  const std::string resumed =
      "/patches/00001/files/big.bin 206 bytes=" + std::to_string(k) + "- " + std::to_string(big_.size() - k);
  const auto lines = nginx_->access_log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), resumed), lines.end()) << resumed;
}

// Two updates of one folder at once, as two launchers started together run
// them: the second is refused while the first runs, and the first ends whole.
TEST_F(DriverRuns, ASecondUpdateOfTheFolderIsRefusedAndTheFirstEndsWhole) {
  serve(3u << 20, 22);
  const pid_t first = spawn_driver(slow_, root_);
  ASSERT_GT(first, 0);
  wait_for_side(1);  // under way, so holding the folder

  const fs::path said = dir_ / "second.txt";
  const int second = run_shell(std::string(ORVO_INSTALL_DRIVER) + " update --config '" + fast_.string() + "' --root '" +
                               root_.string() + "' >/dev/null 2>'" + said.string() + "'");
  EXPECT_EQ(second, 1);
  EXPECT_EQ(read_all(said), "another launcher is installing in " + root_.string() + "\n");
  EXPECT_EQ(wait_exit(first), 0);
  expect_installed();
  EXPECT_FALSE(fs::exists(root_ / ".orvo-lock"));
  // The second asked for the versions only.
  for (const auto& line : nginx_->access_log_lines())
    EXPECT_TRUE(line.starts_with("/slow/") || line.starts_with("/versions.json ")) << line;
}

// --- the order in which a pass makes its work durable, seen by strace ---

// One traced system call: time, name, and the path it concerns (the
// destination of a rename, the file or folder a sync was given).
struct Traced {
  double at = 0;
  std::string call;
  std::string path;
};

std::vector<std::string> quoted_strings(std::string_view line) {
  std::vector<std::string> out;
  for (std::size_t at = line.find('"'); at != std::string_view::npos; at = line.find('"', at)) {
    const std::size_t end = line.find('"', at + 1);
    if (end == std::string_view::npos) break;
    out.emplace_back(line.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return out;
}

// The successful renames, fsyncs, fdatasyncs and syncfs calls of every
// thread (strace -ff -ttt -y), in time order.
std::vector<Traced> read_trace(const fs::path& folder) {
  std::vector<Traced> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::istringstream lines(read_all(entry.path()));
    for (std::string line; std::getline(lines, line);) {
      if (!line.ends_with("= 0")) continue;
      const auto space = line.find(' ');
      const auto paren = line.find('(');
      if (space == std::string::npos || paren == std::string::npos) continue;
      Traced t{std::stod(line.substr(0, space)), line.substr(space + 1, paren - space - 1), {}};
      if (t.call == "fsync" || t.call == "fdatasync" || t.call == "syncfs") {
        const auto open = line.find('<', paren), close = line.find('>', open);
        if (open == std::string::npos || close == std::string::npos) continue;
        t.path = line.substr(open + 1, close - open - 1);
      } else if (t.call.starts_with("rename")) {
        const auto names = quoted_strings(line);
        if (names.size() != 2) continue;
        t.path = names[1];
      } else {
        continue;
      }
      out.push_back(std::move(t));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Traced& a, const Traced& b) { return a.at < b.at; });
  return out;
}

bool strace_works() { return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0; }

class DurableOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!strace_works()) GTEST_SKIP() << "strace is missing or cannot trace here";
    const std::string top = pattern(3000, 41), a = pattern(4000, 42), b = pattern(5000, 43), c = pattern(6000, 44);
    tree_.write_file("patches/00001/files/top.bin", top);
    tree_.write_file("patches/00001/files/d1/a.bin", a);
    tree_.write_file("patches/00001/files/d1/d2/b.bin", b);
    tree_.write_file("patches/00002/files/d3/c.bin", c);
    tree_.write_file(
        "patches/00001/patch.json",
        manifest_json(1, {put_change("top.bin", top), put_change("d1/a.bin", a), put_change("d1/d2/b.bin", b)}));
    tree_.write_file("patches/00002/patch.json",
                     manifest_json(2, {put_change("d3/c.bin", c), remove_change("d1/a.bin")}));
    tree_.write_file("versions.json", versions_json(2, {12000, 6000}));
    auto started = NginxServer::start(tree_.path(), orvo::testing::shared_pki());
    ASSERT_TRUE(started) << started.error();
    nginx_ = std::move(*started);
    config_ = dir_.write_file("realm.toml", config_text(nginx_->http_base()));
    root_ = dir_ / "game";
    fs::create_directories(root_);
    root_ = fs::canonical(root_);
  }

  // The driver's update (or repair), under `strace_options` when given; its status.
  int update(const std::string& strace_options = {}, const std::string& mode = "update") const {
    const std::string driver = std::string(ORVO_INSTALL_DRIVER) + " " + mode + " --config '" + config_.string() +
                               "' --root '" + root_.string() + "' >/dev/null 2>>'" + (dir_ / "stderr").string() + "'";
    // LeakSanitizer cannot run under ptrace.
    return run_shell(
        strace_options.empty() ? driver : "ASAN_OPTIONS=detect_leaks=0 strace -qq " + strace_options + " " + driver);
  }

  static std::string trace_options(const fs::path& traces) {
    return "-f -ff -ttt -y -e trace=fsync,fdatasync,syncfs,rename,renameat,renameat2,openat -o '" +
           (traces / "t").string() + "'";
  }

  void expect_finished() const {
    EXPECT_EQ(read_installed_version(root_), 2u);
    EXPECT_TRUE(fs::exists(root_ / "d3/c.bin"));
    EXPECT_TRUE(fs::exists(root_ / "d1/d2/b.bin"));
    EXPECT_FALSE(fs::exists(root_ / "d1/a.bin"));
  }

  orvo::testing::TempDir tree_, dir_;
  std::unique_ptr<NginxServer> nginx_;
  fs::path config_, root_;
};

// For each rename of .orvo-version in the trace: every folder that received
// a rename since the one before was fsynced after that rename and before
// the version file's, and the root right after it. The renames checked.
int expect_synced_before_each_version(const std::vector<Traced>& trace, const fs::path& root, int versions) {
  const std::string version = (root / ".orvo-version").string();
  std::size_t begin = 0;
  int seen = 0, renames = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (!trace[i].call.starts_with("rename") || trace[i].path != version) continue;
    ++seen;
    SCOPED_TRACE("version file " + std::to_string(seen));
    for (std::size_t r = begin; r < i; ++r) {
      if (!trace[r].call.starts_with("rename")) continue;
      ++renames;
      const std::string folder = fs::path(trace[r].path).parent_path().string();
      bool synced = false;
      for (std::size_t f = r + 1; f < i && !synced; ++f) synced = trace[f].call == "fsync" && trace[f].path == folder;
      EXPECT_TRUE(synced) << folder << " after the rename to " << trace[r].path;
    }
    bool root_synced = false;
    for (std::size_t f = i + 1; f < trace.size() && !trace[f].call.starts_with("rename") && !root_synced; ++f)
      root_synced = trace[f].call == "fsync" && trace[f].path == root.string();
    EXPECT_TRUE(root_synced);
    begin = i + 1;
  }
  EXPECT_EQ(seen, versions);
  return renames;
}

TEST_F(DurableOrder, EveryRenamedIntoFolderIsSyncedBeforeTheVersionFileAndTheRootAfterIt) {
  const fs::path traces = dir_ / "trace";
  fs::create_directories(traces);
  ASSERT_EQ(update(trace_options(traces)), 0) << read_all(dir_ / "stderr");
  expect_finished();
  const std::vector<Traced> trace = read_trace(traces);
  EXPECT_EQ(expect_synced_before_each_version(trace, root_, 2), 4);  // the four files put
  // Deepest first: in patch 1, d1/d2 before d1 before the root.
  std::vector<std::string> synced;
  for (const Traced& t : trace)
    if (t.call == "fsync") synced.push_back(fs::path(t.path).lexically_relative(root_).string());
  const std::vector<std::string> first_patch{"d1/d2", "d1", "."};
  ASSERT_GE(synced.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(synced.begin(), synced.begin() + 3), first_patch);
}

TEST_F(DurableOrder, TheRepairSyncsWhatItPutBeforeItsVersionFile) {
  ASSERT_EQ(update(), 0) << read_all(dir_ / "stderr");
  fs::remove(root_ / "d1/d2/b.bin");
  fs::remove(root_ / "d3/c.bin");
  const fs::path traces = dir_ / "trace";
  fs::create_directories(traces);
  ASSERT_EQ(update(trace_options(traces), "repair"), 0) << read_all(dir_ / "stderr");
  expect_finished();
  EXPECT_EQ(expect_synced_before_each_version(read_trace(traces), root_, 1), 2);
}

TEST_F(DurableOrder, AFailedFolderSyncStopsThePatchAndTheNextRunFinishes) {
  // Patch 1's syncs: its folders and the root before the version file, the
  // root after it. The next one is patch 2's first.
  const int patch_one_syncs = 4;
  EXPECT_EQ(update("-f -e trace=fsync -e inject=fsync:error=EIO:when=" + std::to_string(patch_one_syncs + 1) +
                   " -o /dev/null"),
            1);
  EXPECT_NE(read_all(dir_ / "stderr").find("Input/output error"), std::string::npos) << read_all(dir_ / "stderr");
  EXPECT_EQ(read_installed_version(root_), 1u);
  EXPECT_TRUE(fs::exists(root_ / "d3/c.bin"));  // put, but not yet recorded
  fs::remove(dir_ / "stderr");
  EXPECT_EQ(update(), 0) << read_all(dir_ / "stderr");
  expect_finished();
}

TEST_F(DurableOrder, AFileSystemThatCannotSyncFoldersIsNoError) {
  EXPECT_EQ(update("-f -e trace=fsync -e inject=fsync:error=EINVAL -o /dev/null"), 0) << read_all(dir_ / "stderr");
  expect_finished();
}

// The files' data reach the disk together: no file is synced on its own
// while the patch downloads; one syncfs on the install folder comes after
// the last of the patch's files is in place, and the folders' fsyncs and
// the version file after that.
TEST_F(DurableOrder, ThePatchsFilesAreSyncedTogetherOnceAllAreInPlace) {
  const fs::path traces = dir_ / "trace";
  fs::create_directories(traces);
  ASSERT_EQ(update(trace_options(traces)), 0) << read_all(dir_ / "stderr");
  expect_finished();
  const std::vector<Traced> trace = read_trace(traces);
  const std::string version = (root_ / ".orvo-version").string();
  // The version file's side file: one of its own for each write.
  const auto is_version_side = [&version](const std::string& path) { return path.starts_with(version + ".new."); };
  std::size_t begin = 0;
  int patches = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (!trace[i].call.starts_with("rename") || trace[i].path != version) continue;
    SCOPED_TRACE("patch " + std::to_string(++patches));
    std::vector<std::size_t> batch;
    for (std::size_t k = begin; k < i; ++k)
      if (trace[k].call == "syncfs") batch.push_back(k);
    ASSERT_EQ(batch.size(), 1u);
    const std::size_t synced = batch.front();
    EXPECT_EQ(trace[synced].path, root_.string());
    for (std::size_t k = begin; k < i; ++k) {
      const Traced& t = trace[k];
      if (t.call.starts_with("rename") && !is_version_side(t.path)) {
        EXPECT_LT(k, synced) << "the file put at " << t.path << " after the batch sync";
      } else if (t.call == "fsync") {
        EXPECT_GT(k, synced) << "the folder " << t.path << " synced before the files' data";
      } else if (t.call == "fdatasync") {
        EXPECT_TRUE(is_version_side(t.path)) << "a file synced on its own: " << t.path;
      }
    }
    // The next patch begins after the root's sync that follows the version file.
    begin = i + 1;
    while (begin < trace.size() && !(trace[begin].call == "fsync" && trace[begin].path == root_.string())) ++begin;
    ++begin;
  }
  EXPECT_EQ(patches, 2);
}

// A batch sync that fails (the disk's write-back error) fails the patch
// before its folders are synced and its version written; the files stay
// in place unrecorded, and the next run checks them and finishes.
TEST_F(DurableOrder, AFailedSyncOfThePatchsFilesFailsItAndWritesNoVersion) {
  EXPECT_EQ(update("-f -e trace=syncfs -e inject=syncfs:error=EIO -o /dev/null"), 1);
  const std::string said = read_all(dir_ / "stderr");
  EXPECT_EQ(said, root_.string() + ": Input/output error\n");
  EXPECT_FALSE(fs::exists(root_ / ".orvo-version"));
  EXPECT_EQ(read_all(root_ / "d1/d2/b.bin"), pattern(5000, 43));  // put, but not recorded
  fs::remove(dir_ / "stderr");
  EXPECT_EQ(update(), 0) << read_all(dir_ / "stderr");
  expect_finished();
}

// --- the install folder's lock: only when there is work, and where it can be had ---

// The file systems that cannot lock at all: the install goes on without
// the lock after one WARN, and leaves no lock file; any other failure of
// flock stays the error it is.
TEST_F(DurableOrder, AFileSystemWithoutLocksInstallsWithoutTheLockAfterOneWarning) {
  for (const std::string error : {"ENOLCK", "EOPNOTSUPP", "ENOSYS"}) {
    SCOPED_TRACE(error);
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::remove(dir_ / "stderr");
    EXPECT_EQ(update("-f -e trace=flock -e inject=flock:error=" + error + " -o /dev/null"), 0);
    const std::string said = read_all(dir_ / "stderr");
    const std::string warning = "WARN " + (root_ / ".orvo-lock").string() + ": the file system cannot lock files (";
    EXPECT_TRUE(said.starts_with(warning)) << said;
    EXPECT_TRUE(said.ends_with("); installing without the lock\n")) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    expect_finished();
    EXPECT_FALSE(fs::exists(root_ / ".orvo-lock"));
  }
  fs::remove_all(root_);
  fs::create_directories(root_);
  fs::remove(dir_ / "stderr");
  EXPECT_EQ(update("-f -e trace=flock -e inject=flock:error=EIO -o /dev/null"), 1);
  EXPECT_EQ(read_all(dir_ / "stderr"), (root_ / ".orvo-lock").string() + ": Input/output error\n");
  EXPECT_FALSE(fs::exists(root_ / ".orvo-version"));
}

// An install the running user may read but not write: up to date, the
// update reports so and touches nothing; with work to do it needs the lock,
// and that fails as before. As root (CI), the driver runs as nobody through
// setpriv, since root may write any folder whatever its mode.
TEST_F(DurableOrder, AnUpToDateInstallTheUserCannotWriteIsReportedUpToDate) {
  ASSERT_EQ(update(), 0) << read_all(dir_ / "stderr");
  fs::remove(dir_ / "stderr");
  const bool root = ::geteuid() == 0;
  const auto writable = [&](bool yes) {
    if (!root)
      fs::permissions(root_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      yes ? fs::perm_options::add : fs::perm_options::remove);
  };
  std::string as_reader;
  if (root) {
    if (run_shell("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0)
      GTEST_SKIP() << "running as root, and setpriv cannot run a program as nobody here";
    as_reader = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // nobody reads the configuration and walks into the install.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(config_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  }
  writable(false);
  if (!root) {
    ASSERT_NE(::access(root_.c_str(), W_OK), 0);
  }
  const auto run = [&](const std::string& mode) {
    return run_shell(as_reader + ORVO_INSTALL_DRIVER + " " + mode + " --config '" + config_.string() + "' --root '" +
                     root_.string() + "' >'" + (dir_ / "stdout").string() + "' 2>'" + (dir_ / "stderr").string() + "'");
  };
  const auto before = fs::last_write_time(root_);
  EXPECT_EQ(run("update"), 0) << read_all(dir_ / "stderr");
  EXPECT_EQ(read_all(dir_ / "stdout"), "files put: 0\nfiles removed: 0\nfrom version: 2\nto version: 2\n");
  EXPECT_EQ(read_all(dir_ / "stderr"), "");
  EXPECT_EQ(fs::last_write_time(root_), before);
  EXPECT_FALSE(fs::exists(root_ / ".orvo-lock"));

  // The same folder one version behind: now the lock is needed, and refused.
  writable(true);
  ASSERT_TRUE(write_atomically(root_ / ".orvo-version", "1"));
  writable(false);
  EXPECT_EQ(run("update"), 1);
  EXPECT_EQ(read_all(dir_ / "stderr"), (root_ / ".orvo-lock").string() + ": Permission denied\n");
  EXPECT_EQ(read_installed_version(root_), 1u);
  writable(true);
}

}  // namespace
}  // namespace orvo::launcher
