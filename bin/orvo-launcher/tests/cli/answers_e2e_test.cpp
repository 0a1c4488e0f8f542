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
  EXPECT_EQ(run.texts("ERROR"), std::vector<std::string>{"the proxy: connection failed"}) << run.err;
  run = update({{"ALL_PROXY", "http://proxy.invalid:3128"}});
  EXPECT_EQ(run.texts("ERROR"), std::vector<std::string>{"the proxy: host not found"}) << run.err;
  run = update({{"http_proxy", proxy}, {"NO_PROXY", "localhost,127.0.0.1"}});
  EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
}  // namespace orvo::app::testing
