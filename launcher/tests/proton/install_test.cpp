/*
 * Tests for `install_proton`, `download_proton` and `ReleaseClient` against a FakeLoginService
 * that serves HTTPS with the shared test PKI and plays a code host. The release JSON is served at
 * /release, and each asset at /download/NAME redirects to /cdn/NAME, which serves the bytes. SetUp
 * builds a real gzip tar of a GE-Proton9-20 folder. Each test then registers a release record and
 * its assets before calling `run()`. The tests check the order of requests (release, then
 * checksum, then archive), the progress counters, the LauncherError variant and phrase returned,
 * and what is left on disk: the `.part` file and the target folder.
 */
#include "orvo/launcher/proton/proton.h"

#include "orvo/launcher/proton/release_client.h"
#include "orvo/launcher/transfer/digest.h"
#include "orvo/test/archive_maker.h"
#include "orvo/test/fake_login_service.h"
#include "orvo/test/planted.h"
#include "orvo/test/temp_dir.h"
#include "orvo/test/test_pki.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;
using orvo::testing::FakeLoginService;

// The x86_64 archive and its checksum file, named with the archive's `.tar.gz` replaced by
// `.sha512sum`; the archive unpacks to the folder GE-Proton9-20.
constexpr const char* archive_name = "GE-Proton9-20-x86_64.tar.gz";
constexpr const char* checksum_name = "GE-Proton9-20-x86_64.sha512sum";

// Reads in binary mode so the archive bytes come back unchanged for size and content checks.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Hex SHA-512 of the bytes, the form a checksum file carries before the file name.
std::string sha512_hex(std::string_view bytes) {
  Sha512 digest;
  digest.update(bytes);
  return hex_digest(digest.finish());
}

// Bytes gzip cannot shrink, so the archive spans several 64 KiB chunks.
std::string noise(std::size_t n) {
  // A linear congruential generator with a fixed seed, keeping the top 8 bits of each state, so
  // every call with the same n gives the same bytes and the unpacked file can be compared with a
  // fresh `noise(200000)`.
  std::string out(n, '\0');
  std::uint32_t x = 12345;
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// ASCII-only uppercasing, used to show that the checksum compare ignores the case of hex digits.
std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
  return text;
}

// A fake code host: the release at /release, each asset at /download/NAME
// answering with a redirect to /cdn/NAME, which serves the bytes.
class ProtonInstall : public ::testing::Test {
 protected:
  // The host runs HTTPS with the shared PKI, and `options.ca_pem` makes the installer trust it;
  // `base()` ends in "/", so "release" is appended directly.
  void SetUp() override {
    auto started = FakeLoginService::start(&orvo::testing::shared_pki());
    ASSERT_TRUE(started) << started.error();
    host = std::move(*started);
    options.release_address = host->base() + "release";
    options.ca_pem = orvo::testing::shared_pki().ca_pem();
    // A tree holding a proton script and 200000 noise bytes, archived as the folder GE-Proton9-20
    // so the install has a runner to find.
    dir.write_file("src/GE-Proton9-20/proton", "#!/bin/sh\n");
    dir.write_file("src/GE-Proton9-20/files/bin/wine", noise(200000));
    ASSERT_TRUE(orvo::testing::archives::gnu_tar_gz(dir / "good.tar.gz", dir / "src", "GE-Proton9-20"));
    good = read_bytes(dir / "good.tar.gz");
  }
  // Stops the host that SetUp started; some tests stop it early.
  void TearDown() override { host->stop(); }

  // Serves the bytes and gives the asset's record.
  nlohmann::json asset(const std::string& name, const std::string& bytes) {
    // The 302 carries a relative Location, so the client has to resolve it against the host before
    // fetching /cdn/NAME.
    host->on("GET", "/download/" + name, FakeLoginService::reply(302, {}, {{"Location", "/cdn/" + name}}));
    host->on("GET", "/cdn/" + name, FakeLoginService::reply(200, bytes));
    // The record uses the fields of a GitHub release asset; `size` is the real byte count.
    return {{"name", name},
            {"browser_download_url", host->base() + "download/" + name},
            {"size", bytes.size()},
            {"content_type", "application/gzip"}};
  }
  void release(const std::string& tag, const nlohmann::json& assets) {
    host->on("GET", "/release",
             FakeLoginService::reply(200, nlohmann::json{{"tag_name", tag}, {"assets", assets}}.dump()));
  }
  // The usual release: the archive and its checksum file.
  void usual_release(const std::string& tag = "GE-Proton9-20", const std::string& bytes = {},
                     const std::optional<std::string>& checksum = {}) {
    // Empty bytes means the fixture's good archive. With no checksum given, it is computed from
    // the bytes actually served, in sha512sum's "HEX  NAME\n" layout.
    const std::string& archive = bytes.empty() ? good : bytes;
    release(tag, nlohmann::json::array(
                     {asset(archive_name, archive),
                      asset(checksum_name, checksum.value_or(sha512_hex(archive) + "  " + archive_name + "\n"))}));
  }

  // Every call shares the fixture's target, progress and options, so loops reuse the same progress
  // state and host handlers.
  Result<fs::path> run() { return install_proton(target, progress, options); }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : host->requests()) out.push_back(r.path);
    return out;
  }
  // Each request, including redirected /cdn requests, must carry User-Agent "OrvoLauncher".
  void expect_user_agent_everywhere() const {
    const auto requests = host->requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& r : requests) {
      const auto ua = std::ranges::find_if(r.headers, [](const auto& h) { return h.first == "User-Agent"; });
      ASSERT_NE(ua, r.headers.end()) << r.path;
      EXPECT_EQ(ua->second, "OrvoLauncher") << r.path;
    }
  }
  // The download is written here, inside the target, before it is unpacked.
  fs::path part() const { return target / (std::string(archive_name) + ".part"); }

  orvo::testing::TempDir dir;
  // Not created by SetUp, so the tests can check whether the installer made it.
  fs::path target = dir / "games" / "proton";
  std::unique_ptr<FakeLoginService> host;
  ProtonOptions options;
  ProgressState progress;
  std::string good;
};

// Type test on the LauncherError variant.
template <class Variant>
bool holds(const LauncherError& error) {
  return std::holds_alternative<Variant>(error);
}

// Gives "(not Proton)" for other variants, so a failed compare still shows what came back.
std::string_view phrase(const LauncherError& error) {
  const auto* p = std::get_if<LauncherError::Proton>(&error);
  return p != nullptr ? p->phrase : std::string_view("(not Proton)");
}

TEST_F(ProtonInstall, DownloadsChecksAndUnpacksTheX8664Build) {
  // Set to 7 first: afterwards `done` must equal the archive size, so the installer sets it rather
  // than adding to it.
  progress.done.store(7);
  // The aarch64 asset comes first and must be skipped, and an uppercase checksum must still match.
  release("GE-Proton9-20",
          nlohmann::json::array({asset("GE-Proton9-20-aarch64.tar.gz", "not for us"), asset(archive_name, good),
                                 asset(checksum_name, upper(sha512_hex(good)) + "  " + archive_name + "\n")}));
  const auto result = run();
  ASSERT_TRUE(result) << describe_launcher_error(result.error());
  EXPECT_EQ(*result, target / "GE-Proton9-20");
  EXPECT_EQ(read_bytes(target / "GE-Proton9-20/files/bin/wine"), noise(200000));
  // More than three 64 KiB chunks, so the download and the progress counts cross several reads.
  EXPECT_GT(good.size(), 3u * 65536u);
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_EQ(progress.total.load(), good.size());
  EXPECT_EQ(progress.done.load(), good.size());
  EXPECT_EQ(progress.received.load(), good.size());
  // The checksum is fetched, redirect included, before any archive byte is requested.
  EXPECT_EQ(paths(), (std::vector<std::string>{
                         "/release", std::string("/download/") + checksum_name, std::string("/cdn/") + checksum_name,
                         std::string("/download/") + archive_name, std::string("/cdn/") + archive_name}));
  expect_user_agent_everywhere();
}

TEST_F(ProtonInstall, FailuresBeforeTheDownload) {
  // Any asset record that points at real bytes; only its name matters in these cases.
  const auto bad_asset = [&](const std::string& name) { return asset(name, good); };
  const struct {
    const char* name;
    std::function<void()> script;
    std::string_view proton_phrase;  // empty: Http
  } cases[] = {
      {"release 404", [] {}, {}},
      {"release not JSON", [&] { host->on("GET", "/release", FakeLoginService::reply(200, "<html>")); },
       "GitHub's release list could not be read"},
      {"release not UTF-8",
       [&] { host->on("GET", "/release", FakeLoginService::reply(200, "{\"tag_name\":\"\xff\"}")); },
       {}},
      {"no safe x86_64 archive",
       [&] {
         // Neither name qualifies: one holds a path with "..", the other is an arm64 build.
         release("t", nlohmann::json::array({bad_asset("../x86_64/a.tar.gz"), bad_asset("P-arm64.tar.gz")}));
       },
       "the release has no build for this machine"},
      {"checksum of the whole name only",
       [&] {
         // A checksum named after the whole archive name (".tar.gz.sha512sum") is not accepted as
         // the build's checksum.
         release("t",
                 nlohmann::json::array({bad_asset(archive_name), bad_asset(std::string(archive_name) + ".sha512sum")}));
       },
       "the release has no checksum for this machine's build"},
      {"checksum 404",
       [&] {
         // This record points at "/gone", which has no handler, so the checksum fetch fails with
         // an HTTP error.
         release("t", nlohmann::json::array(
                          {bad_asset(archive_name),
                           {{"name", checksum_name}, {"browser_download_url", host->base() + "gone"}, {"size", 1}}}));
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    const auto result = run();
    ASSERT_FALSE(result);
    // An empty phrase means the case expects an Http error rather than a Proton one.
    if (c.proton_phrase.empty())
      EXPECT_TRUE(holds<LauncherError::Http>(result.error())) << describe_launcher_error(result.error());
    else
      EXPECT_EQ(phrase(result.error()), c.proton_phrase);
    EXPECT_FALSE(fs::exists(target));  // nothing made before the checksum is known
  }
  expect_user_agent_everywhere();
}

// The window's sentence for a code host that does not answer names the
// Proton download, not the realm.
TEST_F(ProtonInstall, ACodeHostThatDoesNotAnswerIsNamedInTheSentence) {
  // With the host stopped, no connection succeeds; the error names the code host, and the user's
  // sentence names the Proton download.
  host->stop();
  const auto result = run();
  ASSERT_FALSE(result);
  const auto* http = std::get_if<LauncherError::Http>(&result.error());
  ASSERT_NE(http, nullptr) << describe_launcher_error(result.error());
  EXPECT_EQ(http->service, Service::CodeHost);
  EXPECT_EQ(friendly_message(result.error()),
            "Proton could not be downloaded: the code host does not answer. Check your internet connection, then try "
            "again, or install umu-launcher (or Wine).");
}

TEST_F(ProtonInstall, WrongOrEmptyChecksumDeletesThePartAndUnpacksNothing) {
  // A hex-length checksum that does not match, an empty file, and whitespace only: each is a
  // WrongFile for the archive. The target folder exists but is empty, so the part file was
  // removed.
  for (const std::string& checksum : {std::string(128, 'a') + "  x\n", std::string(), std::string(" \n")}) {
    SCOPED_TRACE(checksum);
    usual_release("GE-Proton9-20", good, checksum);
    const auto result = run();
    ASSERT_FALSE(result);
    const auto* wrong = std::get_if<LauncherError::WrongFile>(&result.error());
    ASSERT_NE(wrong, nullptr) << describe_launcher_error(result.error());
    EXPECT_EQ(wrong->path, archive_name);
    EXPECT_TRUE(fs::is_empty(target));
  }
}

TEST_F(ProtonInstall, ArchiveErrorStatusIsHttpAndLeavesNoPartFile) {
  usual_release();
  // Replaces only the archive's /cdn handler with a 500, so the release and checksum still
  // succeed.
  host->on("GET", std::string("/cdn/") + archive_name, FakeLoginService::reply(500, "broken"));
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_TRUE(holds<LauncherError::Http>(result.error())) << describe_launcher_error(result.error());
  // Proton's builds come from the code host, not the realm's login service.
  EXPECT_TRUE(describe_launcher_error(result.error()).starts_with("the code host: "))
      << describe_launcher_error(result.error());
  // An HTTP error status on the archive leaves no part file.
  EXPECT_FALSE(fs::exists(part()));
}

TEST_F(ProtonInstall, RedirectsAndAddressesStayHttps) {
  // Passing nullptr starts the fake without TLS, so its base address is plain http.
  auto plain = FakeLoginService::start(nullptr);
  ASSERT_TRUE(plain) << plain.error();
  (*plain)->on("GET", "/cdn/x", FakeLoginService::reply(200, good));
  usual_release();
  // The archive redirect points to plain http, which must end in RedirectFailed before anything is
  // written.
  host->on("GET", std::string("/download/") + archive_name,
           FakeLoginService::reply(302, {}, {{"Location", (*plain)->base() + "cdn/x"}}));
  const auto http_kind = [](const Result<fs::path>& result) {
    const auto* http = result ? nullptr : std::get_if<LauncherError::Http>(&result.error());
    return http != nullptr ? std::optional(http->failure.kind) : std::nullopt;
  };
  auto result = run();
  EXPECT_EQ(http_kind(result), HttpFailureKind::RedirectFailed);
  EXPECT_FALSE(fs::exists(part()));

  // A plain-http release address is refused as BadAddress before any request is made.
  options.release_address = (*plain)->base() + "release";
  result = run();
  EXPECT_EQ(http_kind(result), HttpFailureKind::BadAddress);
  EXPECT_TRUE((*plain)->requests().empty());  // nothing went out in clear
  (*plain)->stop();
}

TEST_F(ProtonInstall, UnpackFailureKeepsThePartFile) {
  // Keeps the first 40 bytes and fills the rest with 'z'. Since usual_release hashes these same
  // bytes, the checksum passes and only unpacking fails.
  const std::string corrupt = good.substr(0, 40) + std::string(good.size() - 40, 'z');
  usual_release("GE-Proton9-20", corrupt);
  const auto result = run();
  ASSERT_FALSE(result);
  const auto* file = std::get_if<LauncherError::File>(&result.error());
  ASSERT_NE(file, nullptr) << describe_launcher_error(result.error());
  // An unpack failure is a File error on the target, and the downloaded bytes stay in the part
  // file.
  EXPECT_EQ(file->path, target);
  EXPECT_EQ(read_bytes(part()), corrupt);
}

TEST_F(ProtonInstall, PartFileThatCannotBeMadeIsAFileError) {
  usual_release();
  // A folder with a child sits where the part file goes, so it cannot be opened as a file.
  fs::create_directories(part() / "in-the-way");  // a folder where the part file goes
  const auto result = run();
  ASSERT_FALSE(result);
  const auto* file = std::get_if<LauncherError::File>(&result.error());
  ASSERT_NE(file, nullptr) << describe_launcher_error(result.error());
  EXPECT_EQ(file->path, part());
}

TEST_F(ProtonInstall, ALinkOrFifoAtThePartFileIsReplacedNeverFollowed) {
  // Each kind is planted at the part path, aimed at a file outside the target. The install must
  // succeed, leave the outside file's bytes unchanged, and leave nothing at the part path.
  for (const orvo::testing::Planted kind : {orvo::testing::Planted::Link, orvo::testing::Planted::Fifo}) {
    SCOPED_TRACE(orvo::testing::planted_name(kind));
    // Clears what the previous kind's install left, so each kind starts from an empty target.
    fs::remove_all(target);
    const fs::path outside = dir.write_file("outside/secret", "outside bytes");
    ASSERT_TRUE(orvo::testing::plant(kind, part(), outside));
    usual_release();
    const auto result = run();  // a FIFO opened for writing would wait for a reader for ever
    ASSERT_TRUE(result) << describe_launcher_error(result.error());
    EXPECT_EQ(read_bytes(target / "GE-Proton9-20/files/bin/wine"), noise(200000));
    EXPECT_EQ(read_bytes(outside), "outside bytes");
    // `symlink_status` counts a dangling link as present, so this proves the link itself is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(part())));
  }
}

TEST_F(ProtonInstall, TargetThatCannotBeMadeIsAFileError) {
  usual_release();
  // A regular file named "games" blocks creating games/proton, so the error names the target.
  dir.write_file("games", "a file where a folder goes");
  const auto result = run();
  ASSERT_FALSE(result);
  const auto* file = std::get_if<LauncherError::File>(&result.error());
  ASSERT_NE(file, nullptr) << describe_launcher_error(result.error());
  EXPECT_EQ(file->path, target);
}

TEST_F(ProtonInstall, WhichFolderIsTheRunner) {
  // Plants a runner folder already in the target, as an earlier release would have left.
  const auto older = [&](const std::string& name) { dir.write_file(target / name / "proton", "old"); };
  const struct {
    const char* tag;
    std::vector<std::string> before;
    std::optional<std::string> expected;  // none: Proton("the archive holds no proton")
    bool empty_archive = false;
  } cases[] = {
      {"GE-Proton9-20", {"GE-Proton10-1"}, "GE-Proton9-20"},          // the tag's folder, unlisted
      {"v9.20", {"GE-Proton10-1", "GE-Proton8-3"}, "GE-Proton10-1"},  // highest version, an older release
      {"v9.20", {"GE-Proton8-3"}, "GE-Proton9-20"},
      {"..", {}, "GE-Proton9-20"},
      {"", {}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    // Each case starts from an empty target, with only its planted folders.
    fs::remove_all(target);
    for (const auto& name : c.before) older(name);
    std::string bytes = good;
    if (c.empty_archive) {
      // An archive holding only the empty folder "nothing", so no proton script can be found.
      ASSERT_TRUE(
          orvo::testing::archives::write_tar_gz(dir / "empty.tar.gz", {orvo::testing::archives::folder("nothing")}));
      bytes = read_bytes(dir / "empty.tar.gz");
    }
    usual_release(c.tag, bytes);
    const auto result = run();
    if (!c.expected) {
      ASSERT_FALSE(result);
      EXPECT_EQ(phrase(result.error()), "the archive holds no proton");
      continue;
    }
    ASSERT_TRUE(result) << describe_launcher_error(result.error());
    EXPECT_EQ(*result, target / *c.expected);
  }
}

TEST_F(ProtonInstall, TagLeavingTheTargetIsNotTheRunner) {
  // The tag "../x" would name games/x, which holds a proton script outside the target; the result
  // must stay inside the target.
  dir.write_file("games/x/proton", "planted");
  usual_release("../x");
  const auto result = run();
  ASSERT_TRUE(result) << describe_launcher_error(result.error());
  EXPECT_EQ(*result, target / "GE-Proton9-20");
}

TEST_F(ProtonInstall, DownloadProtonLandsBesideTheInstallFolder) {
  usual_release();
  // The install folder is given with a trailing slash; Proton goes into the sibling folder
  // "proton", and the install folder itself is not created.
  const auto result = download_proton(dir.path().string() + "/games/Orvo/", progress, options);
  ASSERT_TRUE(result) << describe_launcher_error(result.error());
  EXPECT_EQ(*result, dir / "games" / "proton" / "GE-Proton9-20");
  EXPECT_FALSE(fs::exists(dir / "games" / "Orvo"));
}

TEST_F(ProtonInstall, ArchiveBodyThatStallsIsIoAndKeepsThePart) {
  usual_release();
  FakeLoginService::Reply reply = FakeLoginService::reply(200, good);
  // The server sends the first 100000 bytes and then stops. With a 300 ms stall limit, the read
  // times out as an Io error, and the part file and `done` hold exactly those bytes.
  reply.stall_after = 100000;
  host->on("GET", std::string("/cdn/") + archive_name, reply);
  options.stall = std::chrono::milliseconds(300);
  const auto result = run();
  ASSERT_FALSE(result);
  const auto* io = std::get_if<LauncherError::Io>(&result.error());
  ASSERT_NE(io, nullptr) << describe_launcher_error(result.error());
  EXPECT_EQ(io->error.code, std::errc::timed_out);
  EXPECT_EQ(read_bytes(part()), good.substr(0, 100000));
  EXPECT_EQ(progress.done.load(), 100000u);
}

// Calls ReleaseClient directly: text bodies that stall or exceed the limit are HTTP failures, and
// a stream that stalls fails on read.
TEST(ReleaseClient, StalledOrOversizedTextBodiesAreHttp) {
  auto host = FakeLoginService::start(&orvo::testing::shared_pki());
  ASSERT_TRUE(host) << host.error();
  FakeLoginService::Reply stalled = FakeLoginService::reply(200, "{\"tag_name\":\"x\"}");
  // Only 3 bytes of the JSON are sent before the body stalls.
  stalled.stall_after = 3;
  (*host)->on("GET", "/stalled", stalled);
  (*host)->on("GET", "/huge", FakeLoginService::reply(200, std::string(release_text_limit + 1, 'a')));
  (*host)->on("GET", "/limit", FakeLoginService::reply(200, std::string(release_text_limit, 'a')));
  ReleaseClientOptions options;
  options.ca_pem = orvo::testing::shared_pki().ca_pem();
  // Shorter than the fake's stall, so the stalled body is reported rather than waited out.
  options.stall = std::chrono::milliseconds(200);
  auto client = ReleaseClient::create(options);
  ASSERT_TRUE(client);

  const auto stalled_text = client->get_text((*host)->base() + "stalled");
  ASSERT_FALSE(stalled_text);
  const auto* http = std::get_if<LauncherError::Http>(&stalled_text.error());
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->failure.kind, HttpFailureKind::BodyStalled);

  const auto huge = client->get_text((*host)->base() + "huge");
  ASSERT_FALSE(huge);
  http = std::get_if<LauncherError::Http>(&huge.error());
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->failure.kind, HttpFailureKind::BodyTooLarge);

  // A body of exactly `release_text_limit` bytes is accepted, so the limit is inclusive.
  const auto limit = client->get_text((*host)->base() + "limit");
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->size(), release_text_limit);

  // Opening the stream succeeds on the stalled route; the failure shows only on a later read.
  const auto stream = client->get_stream((*host)->base() + "stalled");
  ASSERT_TRUE(stream);
  std::array<std::byte, 64> buf{};
  // Reads until a read fails or returns 0 for end of body; here it must end with a failure.
  auto n = (*stream)->read(buf);
  while (n && *n > 0) n = (*stream)->read(buf);
  EXPECT_FALSE(n);  // the archive path reports this as Io
  (*host)->stop();
}

}  // namespace
}  // namespace orvo::launcher
