// The command line's update against a patch server of the test's own that
// answers what real servers answer by mistake (a page, a compressed file, a
// part that does not fit, a body cut short, no HTTP at all) or by design (a
// range cut short), then is mended:
// one ERROR line naming the file and the server, and nothing kept that the
// next run would build on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_run.h"
#include "orvo/base/read_file.h"
#include "orvo/launcher/transfer/digest.h"
#include "orvo/test/connect_proxy.h"
#include "orvo/test/nginx_server.h"
#include "orvo/test/raw_http_server.h"
#include "orvo/test/silent_listener.h"
#include "orvo/test/temp_dir.h"
#include "orvo/test/test_pki.h"

namespace orvo::app::testing {
namespace {

namespace fs = std::filesystem;
using orvo::testing::RawHttpServer;

std::string bytes_of(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

const std::string content = bytes_of(300'000);
constexpr std::string_view file_path = "/patches/00001/files/Data/strings.txt";
const std::string page = "<html><body>Not found</body></html>";  // 35 bytes

// How the server answers the file's GET.
enum class Mode { Mended, Page, Gzip, Elsewhere206, Capped206, CutShort, NotHttp };

std::string file_answer(Mode mode, const RawHttpServer::Request& request) {
  std::uint64_t from = 0;
  if (request.range && request.range->starts_with("bytes="))
    from = std::stoull(request.range->substr(6, request.range->find('-') - 6));
  const auto rest = [&](std::vector<std::string> headers, std::optional<std::uint64_t> length, std::size_t sent) {
    if (from == 0) return RawHttpServer::answer(200, content.substr(0, sent), headers, length);
    headers.push_back("Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(content.size() - 1) + "/" +
                      std::to_string(content.size()));
    return RawHttpServer::answer(206, content.substr(from, sent), headers, length);
  };
  switch (mode) {
    case Mode::Mended: return rest({}, std::nullopt, content.size());
    case Mode::Page: return RawHttpServer::answer(200, page, {"Content-Type: text/html"});
    // gzip_static: the compressed file (its bytes do not matter here), sent unasked.
    case Mode::Gzip: return RawHttpServer::answer(200, bytes_of(1234), {"Content-Encoding: gzip"});
    // A part that starts 1,000 bytes before the byte asked for.
    case Mode::Elsewhere206: {
      if (from == 0) return rest({}, std::nullopt, content.size());
      const std::uint64_t first = from - 1000, last = from + 98'999;
      return RawHttpServer::answer(206, content.substr(first, 100'000),
                                   {"Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                    std::to_string(content.size())});
    }
    // A server that caps each range at 100,000 bytes.
    case Mode::Capped206: {
      if (from == 0) return rest({}, std::nullopt, content.size());
      const std::uint64_t last = std::min<std::uint64_t>(from + 99'999, content.size() - 1);
      return RawHttpServer::answer(206, content.substr(from, last - from + 1),
                                   {"Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(last) + "/" +
                                    std::to_string(content.size())});
    }
    // Promises the rest, sends 1,000 bytes of it and closes.
    case Mode::CutShort: return rest({}, content.size() - from, 1000);
    case Mode::NotHttp: break;
  }
  return "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n";
}

class FaultyPatchServer : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher::Sha256 digest;
    digest.update(content);
    const std::string sha = launcher::hex_digest(digest.finish());
    const std::string versions =
        R"({"latest": 1, "patches": [{"version": 1, "size": )" + std::to_string(content.size()) + R"(, "notes": ""}]})";
    const std::string patch = R"({"version": 1, "changes": [{"path": "Data/strings.txt", "action": "put", "size": )" +
                              std::to_string(content.size()) + R"(, "sha256": ")" + sha + R"("}]})";
    auto server = RawHttpServer::start([this, versions, patch](const RawHttpServer::Request& request) {
      if (whole_server_not_http_) return file_answer(Mode::NotHttp, request);
      if (request.path == "/versions.json") return RawHttpServer::answer(200, versions);
      if (request.path == "/patches/00001/patch.json") return RawHttpServer::answer(200, patch);
      if (request.path == file_path) return file_answer(mode_.load(), request);
      return RawHttpServer::answer(404, "");
    });
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    trust_ = dir_.write_file("ca.pem", orvo::testing::shared_pki().ca_pem());
    config_ = dir_.write_file("realm.toml",
                              "[login]\nservice = \"https://127.0.0.1:1/\"\n[tls]\npublic_roots = false\n"
                              "[patch]\nurl = \"" +
                                  server_->base() + "\"\n");
  }

  LauncherRun update(const EnvList& env = {}) {
    return run_launcher(
        dir_ / ("bin-" + std::to_string(++runs_)) / "OrvoLauncher",
        {"--config", config_.string(), "--trust", trust_.string(), "--client", client().string(), "update"}, env);
  }

  fs::path client() const { return dir_ / "client"; }
  fs::path side() const { return client() / "Data/strings.txt.orvo-download"; }
  std::string side_bytes() const { return base::read_file(side()).value_or("<none>"); }

  void expect_one_error(const LauncherRun& run, const std::string& text) const {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.texts("ERROR"), std::vector<std::string>{text}) << run.err;
    EXPECT_FALSE(fs::exists(client() / ".orvo-version"));
    EXPECT_FALSE(fs::exists(client() / "Data/strings.txt"));
  }

  void expect_mended_run_exact() {
    mode_ = Mode::Mended;
    const auto run = update();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.count("ERROR"), 0u) << run.err;
    EXPECT_TRUE(base::read_file(client() / "Data/strings.txt").value_or("") == content);
    EXPECT_EQ(base::read_file(client() / ".orvo-version").value_or(""), "1");
    EXPECT_FALSE(fs::exists(side()));
  }

  // The ranges the file was asked for since `from` ("-" for none).
  std::vector<std::string> file_ranges(std::size_t from) const {
    std::vector<std::string> out;
    const auto requests = server_->requests();
    for (std::size_t i = from; i < requests.size(); ++i)
      if (requests[i].path == file_path) out.push_back(requests[i].range.value_or("-"));
    return out;
  }

  orvo::testing::TempDir dir_;
  std::unique_ptr<RawHttpServer> server_;
  std::atomic<Mode> mode_{Mode::Mended};
  std::atomic<bool> whole_server_not_http_{false};
  fs::path trust_, config_;
  int runs_ = 0;
};

// A page, compressed bytes of another length or a part that starts
// elsewhere are refused before a byte of them is written (compressed bytes
// of the file's length are written and judged: a .gz file labelled gzip is
// the file): the side file holds nothing or only the right bytes it held,
// and the run after the server is mended ends exact.
TEST_F(FaultyPatchServer, AnAnswerThatCannotBeTheFileIsNeverKept) {
  const std::string named = "Data/strings.txt: the patch server ";
  struct Row {
    Mode mode;
    std::size_t kept;  // right bytes in the side file before the run
    std::string error;
  };
  const std::vector<Row> rows{
      {Mode::Page, 0, named + "sent 35 bytes (a web page) for a file of 300,000 bytes"},
      {Mode::Gzip, 0, named + "sent a compressed (gzip) answer, not the file"},
      {Mode::Gzip, 50'000, named + "sent a compressed (gzip) answer, not the file"},
      {Mode::Elsewhere206, 50'000,
       named + "sent bytes 49000-148999/300000 for a file of 300,000 bytes from byte 50,000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error + " kept " + std::to_string(row.kept));
    fs::remove_all(client());
    if (row.kept > 0) dir_.write_file("client/Data/strings.txt.orvo-download", content.substr(0, row.kept));
    mode_ = row.mode;
    const auto failed = update();
    expect_one_error(failed, row.error);
    if (row.kept > 0)
      EXPECT_TRUE(side_bytes() == content.substr(0, row.kept)) << side_bytes().size();
    else
      EXPECT_FALSE(fs::exists(side()));
    expect_mended_run_exact();
  }
}

// A server that caps its ranges: each part is appended and the rest asked
// for from its end, in the same run, which ends exact.
TEST_F(FaultyPatchServer, APartThatEndsBeforeTheFileIsKeptAndTheRestAskedFor) {
  dir_.write_file("client/Data/strings.txt.orvo-download", content.substr(0, 50'000));
  mode_ = Mode::Capped206;
  const std::size_t from = server_->requests().size();
  const auto run = update();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.texts("WARN", "orvo_launcher::install").empty()) << run.err;
  EXPECT_TRUE(base::read_file(client() / "Data/strings.txt").value_or("") == content);
  EXPECT_EQ(file_ranges(from), (std::vector<std::string>{"bytes=50000-", "bytes=150000-", "bytes=250000-"}));
}

// A side file holding what an older launcher kept (a page): the resume does
// not verify, so the same run asks for the file whole once and ends exact.
TEST_F(FaultyPatchServer, AWrongSideFileIsDownloadedAgainWholeInTheSameRun) {
  dir_.write_file("client/Data/strings.txt.orvo-download", page);
  const std::size_t from = server_->requests().size();
  expect_mended_run_exact();
  EXPECT_EQ(file_ranges(from), (std::vector<std::string>{"bytes=35-", "-"}));
}

// A body cut short on every try: the error names the file, the server and
// how far it got; the side file keeps the right bytes, and the next run
// resumes from them.
TEST_F(FaultyPatchServer, ABodyCutShortNamesTheFileTheServerAndHowFarItGot) {
  mode_ = Mode::CutShort;
  const auto failed = update();
  expect_one_error(failed, "Data/strings.txt: the patch server sent 3,000 of 300,000 bytes and closed the connection");
  EXPECT_EQ(failed.texts("WARN", "orvo_launcher::install").size(), 2u) << failed.err;
  EXPECT_TRUE(side_bytes() == content.substr(0, 3000));
  const std::size_t from = server_->requests().size();
  expect_mended_run_exact();
  EXPECT_EQ(file_ranges(from), (std::vector<std::string>{"bytes=3000-"}));
}

TEST_F(FaultyPatchServer, AnAnswerThatIsNotHttpIsSaidSoNotABadAddress) {
  whole_server_not_http_ = true;
  const auto run = update();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.texts("ERROR"), std::vector<std::string>{"the patch server: the answer is not HTTP"}) << run.err;
}

// A proxy that cannot be reached is the proxy's failure; a host the
// proxy is not used for still reaches the patch server.
TEST_F(FaultyPatchServer, AProxyThatCannotBeReachedIsNamed) {
  std::uint16_t closed = 9;
  if (auto listener = orvo::testing::SilentListener::start()) closed = (*listener)->port();
  const std::string proxy = "http://127.0.0.1:" + std::to_string(closed);
  auto run = update({{"http_proxy", proxy}});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.texts("ERROR"),
            std::vector<std::string>{"the proxy 127.0.0.1:" + std::to_string(closed) + ": connection failed"})
      << run.err;
  run = update({{"ALL_PROXY", "http://user:secret@proxy.invalid:3128"}});
  EXPECT_EQ(run.texts("ERROR"), std::vector<std::string>{"the proxy proxy.invalid:3128: host not found"}) << run.err;
  // An address curl cannot read is said to be one, not a name not found.
  run = update({{"ALL_PROXY", "http://[::1"}});
  EXPECT_EQ(run.texts("ERROR"), std::vector<std::string>{"the proxy: invalid proxy url"}) << run.err;
  // An address range of NO_PROXY: the request goes direct, and a server that
  // is down is the patch server's failure, never the proxy's.
  run = update({{"http_proxy", proxy}, {"NO_PROXY", "127.0.0.0/8"}});
  EXPECT_EQ(run.status, 0) << run.err;
  run = update({{"http_proxy", proxy}, {"NO_PROXY", "localhost,127.0.0.1"}});
  EXPECT_EQ(run.status, 0) << run.err;
}

// A player behind a company's proxy: every request goes through a CONNECT
// tunnel to a patch server over TLS that closes its connection after each
// answer, so every answer is the first on its tunnel.
class ThroughACompanyProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher::Sha256 digest;
    digest.update(content);
    const std::string sha = launcher::hex_digest(digest.finish());
    const fs::path root = dir_ / "patch-server";
    dir_.write_file("patch-server/versions.json", R"({"latest": 1, "patches": [{"version": 1, "size": )" +
                                                      std::to_string(content.size()) + R"(, "notes": ""}]})");
    dir_.write_file("patch-server/patches/00001/patch.json",
                    R"({"version": 1, "changes": [{"path": "Data/strings.txt", "action": "put", "size": )" +
                        std::to_string(content.size()) + R"(, "sha256": ")" + sha + R"("}]})");
    dir_.write_file("patch-server/patches/00001/files/Data/strings.txt", content);
    auto nginx = orvo::testing::NginxServer::start(root, orvo::testing::shared_pki(), "keepalive_timeout 0;\n");
    ASSERT_TRUE(nginx) << nginx.error();
    nginx_ = std::move(*nginx);
    auto proxy = orvo::testing::ConnectProxy::start();
    ASSERT_TRUE(proxy) << proxy.error();
    proxy_ = std::move(*proxy);
    trust_ = dir_.write_file("ca.pem", orvo::testing::shared_pki().ca_pem());
    config_ = dir_.write_file("realm.toml",
                              "[login]\nservice = \"https://127.0.0.1:1/\"\n[tls]\npublic_roots = false\n"
                              "[patch]\nurl = \"" +
                                  nginx_->https_base() + "\"\n");
  }

  LauncherRun update() { return run({"update"}); }

  LauncherRun run(const std::vector<std::string>& command) {
    std::vector<std::string> args{"--config",      config_.string(), "--trust",
                                  trust_.string(), "--client",       client().string()};
    args.insert(args.end(), command.begin(), command.end());
    return run_launcher(
        dir_ / "bin" / "OrvoLauncher", args,
        {{"https_proxy", proxy_->address()}, {"NO_PROXY", ""}, {"no_proxy", ""}, {"ORVO_PASSWORD", "a password"}});
  }

  fs::path client() const { return dir_ / "client"; }
  fs::path side() const { return client() / "Data/strings.txt.orvo-download"; }

  // The file's requests in nginx's log: "RANGE STATUS".
  std::vector<std::string> file_requests() const {
    std::vector<std::string> out;
    for (const std::string& line : nginx_->access_log_lines()) {
      if (!line.starts_with(file_path)) continue;
      const auto fields = line.substr(file_path.size() + 1);
      out.push_back(fields.substr(fields.find(' ') + 1, fields.rfind(' ') - fields.find(' ') - 1) + " " +
                    fields.substr(0, fields.find(' ')));
    }
    return out;
  }

  orvo::testing::TempDir dir_;
  std::unique_ptr<orvo::testing::NginxServer> nginx_;
  std::unique_ptr<orvo::testing::ConnectProxy> proxy_;
  fs::path trust_, config_;
};

// An install killed after 50,000 bytes resumes through the proxy: one
// request for the rest, answered 206, and no WARN about a short body.
TEST_F(ThroughACompanyProxy, AResumedInstallFinishesInOneRunWithoutAFalseWarn) {
  dir_.write_file("client/Data/strings.txt.orvo-download", content.substr(0, 50'000));
  const auto run = update();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.count("WARN"), 0u) << run.err;
  EXPECT_EQ(run.count("ERROR"), 0u) << run.err;
  EXPECT_TRUE(base::read_file(client() / "Data/strings.txt").value_or("") == content);
  EXPECT_EQ(base::read_file(client() / ".orvo-version").value_or(""), "1");
  EXPECT_EQ(file_requests(), std::vector<std::string>{"bytes=50000- 206"});
  for (const auto& request : proxy_->requests())
    EXPECT_TRUE(request.line.starts_with("CONNECT 127.0.0.1:")) << request.line;
}

// A proxy that dies mid-install: the file cut off there, and every try
// after it, are the proxy's or the connection's, never the patch server's.
TEST_F(ThroughACompanyProxy, AProxyThatDiesMidInstallIsNotBlamedOnThePatchServer) {
  auto dying = orvo::testing::ConnectProxy::start({.refuse = std::nullopt, .die_after = 100'000, .socks_refuse = {}});
  ASSERT_TRUE(dying) << dying.error();
  proxy_ = std::move(*dying);
  const auto run = update();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(proxy_->dead());
  std::vector<std::string> said = run.texts("WARN", "orvo_launcher::install");
  const auto errors = run.texts("ERROR");
  said.insert(said.end(), errors.begin(), errors.end());
  EXPECT_FALSE(said.empty()) << run.err;
  for (const std::string& text : said) {
    EXPECT_EQ(text.find("the patch server"), std::string::npos) << text;
    EXPECT_NE(text.find(proxy_->host_port()), std::string::npos) << text;
  }
}

// A proxy that wants a password, that refuses the tunnel or that cannot
// reach the server is named with what it said, on every path: the update's
// lists, and the sign-up.
TEST_F(ThroughACompanyProxy, AProxysRefusalIsItsOwnOnEveryPath) {
  const std::vector<std::pair<int, std::string>> rows{
      {407, "asks for a user name and password (407 Proxy Authentication Required)"},
      {403, "refused the connection to {} (403 Forbidden)"},
      {503, "could not reach {} (503 Service Unavailable)"}};
  for (const auto& [status, words] : rows) {
    SCOPED_TRACE(status);
    auto refusing =
        orvo::testing::ConnectProxy::start({.refuse = status, .die_after = std::nullopt, .socks_refuse = {}});
    ASSERT_TRUE(refusing) << refusing.error();
    proxy_ = std::move(*refusing);
    const auto said = [&](std::string_view service) {
      std::string text = "the proxy " + proxy_->host_port() + " " + words;
      if (const auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, service);
      return text;
    };
    const auto updated = update();
    EXPECT_EQ(updated.status, 1) << updated.err;
    EXPECT_EQ(updated.texts("ERROR"), std::vector<std::string>{said("the patch server")}) << updated.err;
    const auto registered = run({"register", "--account", "someone", "--email", "someone@example.net"});
    EXPECT_EQ(registered.status, 1) << registered.err;
    EXPECT_EQ(registered.texts("ERROR"), std::vector<std::string>{said("the login service")}) << registered.err;
  }
}

// The patch server's 404 through a tunnel is its own: the file is named as
// missing, and no byte of the page is kept for the next run to build on.
TEST_F(ThroughACompanyProxy, AMissingFileThroughTheProxyKeepsNothing) {
  fs::remove(dir_ / "patch-server/patches/00001/files/Data/strings.txt");
  const auto run = update();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.texts("ERROR"),
            std::vector<std::string>{"patches/00001/files/Data/strings.txt: not on the patch server"})
      << run.err;
  EXPECT_FALSE(fs::exists(side()));
  EXPECT_FALSE(fs::exists(client() / ".orvo-version"));
}

}  // namespace
}  // namespace orvo::app::testing
