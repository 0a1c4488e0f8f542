// Whole updates through the real LoginClient from servers that limit their
// clients: a server of the test's own that runs two requests at once and
// refuses the rest, and nginx's limit_conn (503) and limit_req (429). Each
// update must end in one run, with the default waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install_helpers.h"
#include "orvo/config/valid_config.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/launcher/install/install.h"
#include "orvo/launcher/transfer/version_file.h"
#include "orvo/test/limited_http_server.h"
#include "orvo/test/nginx_server.h"
#include "orvo/test/temp_dir.h"
#include "orvo/test/test_pki.h"

namespace orvo::launcher {
namespace limited_server_test {

using namespace testing;

struct Tree {
  orvo::testing::TempDir dir;
  std::vector<std::pair<std::string, std::string>> files;  // path, content
};

// Patch 1 puts `n` files of `size` bytes, in folders of 100.
std::unique_ptr<Tree> write_tree(int n, std::size_t size) {
  auto tree = std::make_unique<Tree>();
  std::vector<proto::Change> changes;
  for (int i = 0; i < n; ++i) {
    const std::string path = "d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin";
    std::string content = pattern(size, static_cast<unsigned>(i));
    tree->dir.write_file("patches/00001/files/" + path, content);
    changes.push_back(put_change(path, content));
    tree->files.emplace_back(path, std::move(content));
  }
  tree->dir.write_file("patches/00001/patch.json", manifest_json(1, changes));
  tree->dir.write_file("versions.json", versions_json(1, {1}));
  return tree;
}

LoginClient client_of(const std::string& patch_url) {
  auto config = config::parse_config(
      "[login]\nservice = \"https://127.0.0.1:1/\"\n[tls]\npublic_roots = false\n"
      "[patch]\nurl = \"" +
      patch_url + "\"\n");
  EXPECT_TRUE(config);
  auto made = LoginClient::create(*config, std::nullopt);
  EXPECT_TRUE(made);
  return *made;
}

void expect_installed(const fs::path& root, const Tree& tree) {
  EXPECT_EQ(read_installed_version(root), 1u);
  for (const auto& [path, content] : tree.files) {
    if (read_all(root / path) != content) {
      ADD_FAILURE() << path << " is not the file";
      return;
    }
  }
}

// 2,000 files from a server that runs two at once: one run, every file,
// never more than two at once, and refusals in the tens, not thousands;
// the same, smaller, from one that says 429 and when to come back.
TEST(LimitedServer, TwoAtOnceInstallsEveryFileInOneRun) {
  struct Row {
    int status;
    std::optional<std::string> retry_after;
    int files;
  };
  for (const Row& row : {Row{503, std::nullopt, 2000}, Row{429, "1", 500}}) {
    SCOPED_TRACE(row.status);
    const auto tree = write_tree(row.files, 2048);
    auto server = orvo::testing::LimitedHttpServer::start(tree->dir.path(), {2, row.status, row.retry_after});
    ASSERT_TRUE(server) << server.error();
    orvo::testing::TempDir target;
    ProgressState progress;
    auto r = update_client(target / "game", client_of((*server)->base()), progress);
    ASSERT_TRUE(r) << describe_launcher_error(r.error());
    EXPECT_EQ(r->files_put, static_cast<std::uint64_t>(row.files));
    expect_installed(target / "game", *tree);
    EXPECT_LE((*server)->peak(), 2u);
    EXPECT_GT((*server)->refused(), 0u);
    EXPECT_LE((*server)->refused(), 300u);
  }
}

// nginx's own limits: limit_conn 2 answers 503 to a third request while
// two are being served (here from an origin that takes a moment, as a CDN's
// edge waits for its origin: a static file on loopback is served in one
// step, so requests would seldom overlap), limit_req 429 past its burst.
TEST(LimitedServer, NginxLimitConnAndLimitReq) {
  const auto tree = write_tree(100, 100'000);
  auto origin = orvo::testing::LimitedHttpServer::start(tree->dir.path(), {1000, 503, std::nullopt});
  ASSERT_TRUE(origin) << origin.error();
  const std::string root = tree->dir.path().string();
  const std::string http_config =
      "  limit_conn_zone $binary_remote_addr zone=conns:1m;\n"
      "  limit_req_zone $binary_remote_addr zone=reqs:1m rate=50r/s;\n";
  const std::string locations = "    location /conns/ { limit_conn conns 2; proxy_pass " + (*origin)->base() +
                                "; }\n"
                                "    location /reqs/ { alias \"" +
                                root + "/\"; limit_req zone=reqs burst=5; limit_req_status 429; }\n";
  auto nginx = orvo::testing::NginxServer::start(tree->dir.path(), orvo::testing::shared_pki(), locations, http_config);
  ASSERT_TRUE(nginx) << nginx.error();
  for (const auto& [prefix, status] : {std::pair{"conns/", " 503 "}, std::pair{"reqs/", " 429 "}}) {
    SCOPED_TRACE(prefix);
    const std::size_t before = (*nginx)->access_log_lines().size();
    orvo::testing::TempDir target;
    ProgressState progress;
    auto r = update_client(target / "game", client_of((*nginx)->http_base() + prefix), progress);
    ASSERT_TRUE(r) << describe_launcher_error(r.error());
    EXPECT_EQ(r->files_put, 100u);
    expect_installed(target / "game", *tree);
    const auto lines = (*nginx)->access_log_lines();
    const auto refused = std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                                       [&](const std::string& line) { return line.find(status) != std::string::npos; });
    EXPECT_GT(refused, 0);
    EXPECT_LE(refused, 100);
  }
}

// What a "later" says to wait, as the download hands it on: seconds, or an
// HTTP date as the time left to it; anything else, or a date past, asks
// nothing or nothing more.
TEST(LimitedServer, RetryAfterIsReadAsSecondsOrADate) {
  const auto http_date = [](std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return std::string(text);
  };
  const std::time_t now = std::time(nullptr);
  struct Row {
    std::string header;
    std::optional<std::pair<int, int>> seconds;  // from, to
  };
  const std::vector<Row> rows{{"7", std::pair{7, 7}},
                              {" 120 ", std::pair{120, 120}},
                              {http_date(now + 30), std::pair{28, 30}},
                              {http_date(now - 30), std::pair{0, 0}},
                              {"soon", std::nullopt},
                              {"-5", std::nullopt}};
  orvo::testing::TempDir empty;
  for (const int status : {429, 503}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::to_string(status) + " " + row.header);
      auto server = orvo::testing::LimitedHttpServer::start(empty.path(), {0, status, row.header});
      ASSERT_TRUE(server) << server.error();
      auto r = client_of((*server)->base()).download("patches/00001/files/a.bin", 0);
      ASSERT_FALSE(r);
      const auto* refused = std::get_if<LauncherError::Refused>(&r.error());
      ASSERT_NE(refused, nullptr) << describe_launcher_error(r.error());
      EXPECT_EQ(refused->status, status);
      EXPECT_EQ(refused->retry_after.has_value(), row.seconds.has_value());
      if (refused->retry_after && row.seconds) {
        EXPECT_GE(refused->retry_after->count(), row.seconds->first);
        EXPECT_LE(refused->retry_after->count(), row.seconds->second);
      }
    }
  }
}

}  // namespace limited_server_test
}  // namespace orvo::launcher
