// The development realm in-process: its files, its lists read back through
// the launcher's own readers, its routes, its accounts and its echo.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "orvo/base/hex.h"
#include "orvo/config/valid_config.h"
#include "orvo/proto/patch_lists.h"
#include "orvo/proto/patch_paths.h"
#include "orvo/proto/ping.h"
#include "orvo/proto/realm_list.h"
#include "orvo/test/temp_dir.h"
#include "realm_client.h"

// Declared so posix_spawnp can hand bspatch the test's own environment, and with it the PATH that
// it searches.
extern char** environ;

namespace orvo::dev_realm {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Answer;
using testing::read_text;
using testing::RealmClient;

// Hashes the bytes in one EVP_Digest call into a 32-byte buffer and hex-encodes all of it, so the
// output length is not needed. The result is compared with the sha256 fields of the manifests and
// with the device hash stored in accounts.json.
std::string sha256_of(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return base::hex_encode(std::as_bytes(std::span(digest)));
}

// Turns the expected-style result of DevRealm::start into a pointer. ASSERT cannot be used in a
// function that returns a value, so a failed start is recorded with ADD_FAILURE along with the
// realm's error text, and nullptr is returned for the caller to ASSERT on.
std::unique_ptr<DevRealm> start_realm(Options options) {
  auto realm = DevRealm::start(std::move(options));
  if (!realm) {
    ADD_FAILURE() << "the realm did not start: " << realm.error();
    return nullptr;
  }
  return std::move(*realm);
}

// Sets only the data folder; every other option keeps its default.
Options options_for(const fs::path& dir) {
  Options options;
  options.data = dir;
  return options;
}

// A realm on a fresh folder, with a client that trusts only its CA.
class RealmTest : public ::testing::Test {
 protected:
  // Every test begins with a realm running on dir/realm and a client connected to it.
  void SetUp() override { restart(); }

  // The client is built from *realm, so it is dropped first. The old realm is dropped next, before
  // the new one starts, so a restart on the same folder reopens the same accounts.json. If the
  // ASSERT fails, it returns with the client left empty.
  void restart(std::optional<Options> options = std::nullopt) {
    client.reset();
    realm.reset();
    realm = start_realm(options ? *options : options_for(dir / "realm"));
    ASSERT_NE(realm, nullptr);
    client.emplace(*realm);
  }

  // The route names are the ones the 400 test posts raw under /api/account/.
  Answer register_account(std::string name, std::string email, std::string password = "pw") {
    return client->post("register", json{{"name", name}, {"password", password}, {"email", email}});
  }
  // An empty device means no trusted-device token is sent. The two-factor test passes a real token
  // here to skip the code.
  Answer sign_in(std::string name, std::string password = "pw", std::string device = "") {
    return client->post("session", json{{"name", name}, {"password", password}, {"device", device}});
  }
  // trust asks the realm for a device token, and the label is stored with that token in
  // accounts.json.
  Answer send_code(std::string challenge, std::string code, bool trust = false, std::string label = "") {
    return client->post("session/code",
                        json{{"challenge", challenge}, {"code", code}, {"trust", trust}, {"label", label}});
  }
  // Each file in the outbox folder is read as one mail. The error_code overload gives an empty
  // list when the folder does not exist yet instead of throwing. The order of directory_iterator
  // is unspecified, so the reset-code test finds its mail by the To: line.
  std::vector<std::string> outbox() const {
    std::vector<std::string> mails;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(realm->outbox_dir(), ec)) mails.push_back(read_text(entry.path()));
    return mails;
  }

  // Removed when the fixture ends. The realm lives under dir/realm unless restart is given options
  // for another folder.
  orvo::testing::TempDir dir;
  std::unique_ptr<DevRealm> realm;
  // Optional because it can only be built once a realm is running, and it must be destroyed before
  // that realm.
  std::optional<RealmClient> client;
};

// --- files and life cycle --------------------------------------------------

TEST_F(RealmTest, StartWritesItsFilesAndStopRemovesReadyJson) {
  // The realm runs inside the test process, so ready.json must carry this process's pid.
  const json ready = json::parse(read_text(realm->ready_path()));
  EXPECT_EQ(ready.at("https_port"), realm->https_port());
  EXPECT_EQ(ready.at("udp_port"), realm->udp_port());
  EXPECT_EQ(ready.at("pid"), ::getpid());
  EXPECT_EQ(realm->base_url(), "https://127.0.0.1:" + std::to_string(realm->https_port()) + "/");

  // The served configuration is the file, and it passes the launcher's checks.
  const std::string toml = read_text(realm->realm_toml_path());
  // The served configuration must match the file byte for byte, and not just be an equivalent
  // configuration.
  const Answer served = client->get("/api/launcher.toml");
  ASSERT_EQ(served.status, 200) << served.body;
  EXPECT_EQ(served.body, toml);
  // This is the launcher's own parser and checker. All four URLs are expected to be built on the
  // HTTPS port from ready.json.
  const auto config = config::parse_config(toml);
  ASSERT_TRUE(config.has_value());
  const std::string base = "https://127.0.0.1:" + std::to_string(realm->https_port());
  EXPECT_EQ(config->file().login.url, base + "/login");
  EXPECT_EQ(config->file().login.service, base + "/api/");
  EXPECT_EQ(config->file().login.realm_list, base + "/realms");
  // The configuration must not turn on public_roots; the client relies on ca.pem, which must hold
  // a certificate.
  EXPECT_FALSE(config->file().tls.public_roots);
  EXPECT_EQ(config->file().patch.url, base + "/patch/");
  EXPECT_NE(read_text(realm->ca_pem_path()).find("BEGIN CERTIFICATE"), std::string::npos);
  // Keys stay in memory.
  for (const auto& entry : fs::recursive_directory_iterator(realm->data_dir()))
    EXPECT_EQ(read_text(entry.path()).find("PRIVATE KEY"), std::string::npos) << entry.path();

  // Stopping removes ready.json but keeps realm.toml. A second stop must neither fail nor change
  // anything.
  realm->stop();
  EXPECT_FALSE(fs::exists(realm->ready_path()));
  realm->stop();  // idempotent
  EXPECT_TRUE(fs::exists(realm->realm_toml_path()));
}

// ca.pem sits in the data folder, but a dot-dot path under /patch/ must still be 404. The body of
// 70 × 1024 = 71680 bytes goes past the realm's body limit, so it gets 413 before any JSON
// parsing.
TEST_F(RealmTest, UnknownRouteIs404AndOversizedBodyIs413) {
  EXPECT_EQ(client->get("/api/nothing").status, 404);
  EXPECT_EQ(client->get("/patch/../ca.pem").status, 404);
  EXPECT_EQ(client->post_raw("/api/account/register", std::string(std::size_t{70} * 1024, ' ')).status, 413);
}

// The second realm asks for the first realm's HTTPS port. The error text must name that port
// number.
TEST(RealmStart, RefusesAPortThatIsTaken) {
  orvo::testing::TempDir dir;
  auto first = start_realm(options_for(dir / "a"));
  ASSERT_NE(first, nullptr);
  Options options = options_for(dir / "b");
  options.port = first->https_port();
  const auto second = DevRealm::start(options);
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().find(std::to_string(first->https_port())), std::string::npos) << second.error();
}

// A truncated accounts.json must stop the start with an error that names accounts. The file must
// stay untouched and no ready.json may be written. After that, a folder in place of the file must
// surface the system's "Is a directory" message.
TEST(RealmStart, RefusesUnreadableAccountsAndLeavesThemAlone) {
  orvo::testing::TempDir dir;
  dir.write_file("bad/accounts.json", "{\"accounts\": [");
  const auto bad = DevRealm::start(options_for(dir / "bad"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("accounts"), std::string::npos) << bad.error();
  EXPECT_EQ(read_text(dir / "bad/accounts.json"), "{\"accounts\": [");
  EXPECT_FALSE(fs::exists(dir / "bad/ready.json"));

  fs::create_directories(dir / "folder/accounts.json");
  const auto folder = DevRealm::start(options_for(dir / "folder"));
  ASSERT_FALSE(folder.has_value());
  EXPECT_NE(folder.error().find("Is a directory"), std::string::npos) << folder.error();
}

// The data path points at an ordinary file, so the realm cannot make its folders there.
TEST(RealmStart, RefusesADataFolderThatIsAFile) {
  orvo::testing::TempDir dir;
  const auto file = dir.write_file("file", "x");
  const auto realm = DevRealm::start(options_for(file));
  EXPECT_FALSE(realm.has_value());
}

// --- the lists -----------------------------------------------------------------

TEST_F(RealmTest, RealmListReadsBackWithTheLaunchersReader) {
  // The list is checked with the launcher's reader. Entry 1 is the online realm whose ping address
  // is the UDP echo port. Entry 2 is under maintenance, with no population and no ping address.
  const Answer answer = client->get("/realms.json");
  ASSERT_EQ(answer.status, 200);
  const auto list = proto::read_realm_list(answer.body);
  ASSERT_TRUE(list.has_value()) << list.error().message;
  ASSERT_EQ(list->size(), 2U);
  proto::Listing dev{
      1,       "Orvo Dev",     proto::ListingStatus::Online, 1, "127.0.0.1:" + std::to_string(realm->udp_port()),
      "local", "This computer"};
  EXPECT_EQ((*list)[0], dev);
  EXPECT_EQ((*list)[1].id, 2);
  EXPECT_EQ((*list)[1].name, "Orvo Dev Maintenance");
  EXPECT_EQ((*list)[1].status, proto::ListingStatus::Maintenance);
  EXPECT_EQ((*list)[1].population, 0U);
  EXPECT_EQ((*list)[1].ping, std::nullopt);
}

TEST_F(RealmTest, EchoAnswersPingsAndIgnoresOtherDatagrams) {
  const auto address = "127.0.0.1:" + std::to_string(realm->udp_port());
  // Checks that the echo answers the launcher's own ping call before the hand-made datagrams below
  // are sent.
  EXPECT_TRUE(proto::ping(address, 77, 3, std::chrono::seconds(2)).has_value());

  // A short datagram and one of the right size with another start get no
  // answer: the first datagram back is the real probe.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(realm->udp_port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Connecting makes send and recv use only the echo's address.
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  // The 5-second receive timeout makes a missing reply fail the test instead of hanging it.
  timeval wait{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  // The probe for 9 is 16 bytes. It is sent first cut to 15 bytes, then a 16-byte datagram with a
  // different start goes out, and only then the whole probe.
  const auto probe = proto::make_probe(9);
  ::send(fd, probe.data(), 15, 0);
  ::send(fd, "XRVOPING12345678", 16, 0);
  ::send(fd, probe.data(), probe.size(), 0);
  std::array<unsigned char, 64> back{};
  const ssize_t n = ::recv(fd, back.data(), back.size(), 0);
  ::close(fd);
  // Exactly 16 bytes must come back, equal to the probe, which proves that neither malformed
  // datagram was echoed.
  ASSERT_EQ(n, 16);
  EXPECT_EQ(std::memcmp(back.data(), probe.data(), 16), 0);
}

// The four patch lists read back from one realm.
struct Tree {
  proto::Versions versions;
  proto::PatchManifest one, two;
  proto::Launchers launchers;
};

// Each body is fed to the launcher's reader without checking the HTTP status, so a failed fetch
// shows up as a reader error. EXPECT_TRUE records the failure without stopping, and nullopt lets
// the caller ASSERT.
std::optional<Tree> read_tree(RealmClient& client) {
  Tree tree;
  const auto get = [&](std::string_view path) { return client.get("/patch/" + std::string(path)).body; };
  auto versions = proto::read_versions(get(proto::versions_path));
  auto one = proto::read_patch_manifest(get(proto::patch_manifest_path(1)));
  auto two = proto::read_patch_manifest(get(proto::patch_manifest_path(2)));
  auto launchers = proto::read_launchers(get(proto::launchers_path));
  EXPECT_TRUE(versions && one && two && launchers);
  if (!versions || !one || !two || !launchers) return std::nullopt;
  return Tree{*versions, *one, *two, *launchers};
}

// Only the first change with this path counts. The result is nullptr if no change has the path, or
// if that change is not a Put, such as a Remove.
const proto::Put* find_put(const proto::PatchManifest& manifest, std::string_view path) {
  for (const auto& change : manifest.changes)
    if (change.path == path) return std::get_if<proto::Put>(&change.action);
  return nullptr;
}

TEST_F(RealmTest, PatchTreeReadsBackAndEveryPutMatchesTheServedBytes) {
  const auto tree = read_tree(*client);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->versions.latest, 2U);
  ASSERT_EQ(tree->versions.patches.size(), 2U);
  EXPECT_EQ(tree->versions.patches[0].version, 1U);
  EXPECT_EQ(tree->versions.patches[1].version, 2U);
  EXPECT_FALSE(tree->versions.patches[1].notes.empty());
  EXPECT_TRUE(tree->launchers.builds.empty());
  EXPECT_EQ(tree->one.version, 1U);
  EXPECT_EQ(tree->two.version, 2U);

  // Patch 1 must list its four changes in this order. The .ini is a once Put, and world.dat is 2 ×
  // 1024 × 1024 = 2097152 bytes.
  std::vector<std::string> one_paths;
  for (const auto& change : tree->one.changes) one_paths.push_back(change.path);
  EXPECT_EQ(one_paths, (std::vector<std::string>{"Binaries/Orvo.exe", "VAZavo/Content/world.dat",
                                                 "VAZavo/Content/old.txt", "VAZavo/Config/VXUserInput.ini"}));
  ASSERT_NE(find_put(tree->one, "VAZavo/Config/VXUserInput.ini"), nullptr);
  EXPECT_TRUE(find_put(tree->one, "VAZavo/Config/VXUserInput.ini")->once);
  EXPECT_EQ(find_put(tree->one, "VAZavo/Content/world.dat")->size, 2U * 1024 * 1024);

  // Patch 2 has three changes. The middle one removes old.txt, which patch 1 put, and notes.txt is
  // added as a Put.
  ASSERT_EQ(tree->two.changes.size(), 3U);
  EXPECT_EQ(tree->two.changes[1].path, "VAZavo/Content/old.txt");
  EXPECT_TRUE(std::holds_alternative<proto::Remove>(tree->two.changes[1].action));
  EXPECT_NE(find_put(tree->two, "VAZavo/Content/notes.txt"), nullptr);

  // Every Put in both manifests is fetched and checked for size and hash. Patch 1's sizes add up
  // to the size listed for it in versions, which holds only because patch 1 has no Remove or
  // delta.
  std::uint64_t size_one = 0;
  for (const auto& [number, manifest] : {std::pair{1U, &tree->one}, {2U, &tree->two}}) {
    for (const auto& change : manifest->changes) {
      const auto* put = std::get_if<proto::Put>(&change.action);
      if (put == nullptr) continue;
      const Answer file = client->get("/patch/" + proto::patch_file_path(number, change.path));
      ASSERT_EQ(file.status, 200) << change.path;
      EXPECT_EQ(file.body.size(), put->size) << change.path;
      EXPECT_EQ(sha256_of(file.body), put->sha256) << change.path;
      if (number == 1) size_one += put->size;
    }
  }
  EXPECT_EQ(tree->versions.patches[0].size, size_one);
}

TEST_F(RealmTest, DeltaTurnsTheFirstWorldIntoTheSecondWithBspatch) {
  const auto tree = read_tree(*client);
  ASSERT_TRUE(tree);
  const std::string world = "VAZavo/Content/world.dat";
  const auto* old_put = find_put(tree->one, world);
  const auto* new_put = find_put(tree->two, world);
  // The delta's from hash must be the hash of the world.dat that patch 1 put, since that is the
  // file the delta is applied to.
  ASSERT_TRUE(old_put && new_put && new_put->delta);
  EXPECT_EQ(new_put->delta->from, old_put->sha256);

  const Answer delta = client->get("/patch/" + proto::patch_delta_path(2, world));
  ASSERT_EQ(delta.status, 200);
  EXPECT_EQ(delta.body.size(), new_put->delta->size);
  EXPECT_EQ(sha256_of(delta.body), new_put->delta->sha256);
  // The body must start with the BSDIFF40 header that bspatch reads. It must also be under a
  // quarter of the new file's full size, or the delta would not be worth serving.
  EXPECT_EQ(delta.body.substr(0, 8), "BSDIFF40");
  EXPECT_LT(delta.body.size(), new_put->size / 4);

  const auto old_file = dir.write_file("old.dat", client->get("/patch/" + proto::patch_file_path(1, world)).body);
  const auto patch_file = dir.write_file("world.delta", delta.body);
  const auto new_file = dir / "new.dat";
  // Each argument lives in its own std::string so that data() gives non-const char pointers that
  // stay valid until the spawn. posix_spawnp finds bspatch on PATH.
  std::string program = "bspatch", a = old_file.string(), b = new_file.string(), c = patch_file.string();
  std::vector<char*> argv{program.data(), a.data(), b.data(), c.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawnp(&pid, "bspatch", nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A non-zero exit fails the test here, before the output is hashed.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(sha256_of(read_text(new_file)), new_put->sha256);

  // Patch 2 counts the whole size of the files it puts, as the progress does.
  const auto* notes = find_put(tree->two, "VAZavo/Content/notes.txt");
  // For example, world.dat counts at its full size and not at its delta size, and notes.txt is
  // added to it. The Remove of old.txt adds nothing.
  EXPECT_EQ(tree->versions.patches[1].size, new_put->size + notes->size);
}

TEST_F(RealmTest, PatchFilesAnswerRanges) {
  const auto path = "/patch/" + proto::patch_file_path(1, "VAZavo/Content/world.dat");
  const Answer whole = client->get(path);
  // bytes=1000- is open-ended. The 206 body is everything from offset 1000, and Content-Range
  // gives the last index as 2097152 − 1 = 2097151 and the total as 2097152.
  const Answer part = client->get(path, {{"Range", "bytes=1000-"}});
  ASSERT_EQ(part.status, 206);
  EXPECT_EQ(part.body, whole.body.substr(1000));
  const auto range = part.headers.find("Content-Range");
  ASSERT_NE(range, part.headers.end());
  EXPECT_EQ(range->second, "bytes 1000-2097151/2097152");
}

TEST_F(RealmTest, FakeGameReportsWhatItWasGiven) {
  const Answer game = client->get("/patch/" + proto::patch_file_path(1, "Binaries/Orvo.exe"));
  ASSERT_EQ(game.status, 200);
  // The game file is a shell script. Each text below must appear somewhere in it.
  EXPECT_TRUE(game.body.starts_with("#!/bin/sh\n"));
  for (const char* text :
       {"fake game: working folder", "fake game: argument [%s]", "ORVO_SESSION is set", "no secrets in the environment",
        "ORVO_PASSWORD", "ORVO_2FA_CODE", "${ORVO_FAKE_GAME_EXIT:-0}"})
    EXPECT_NE(game.body.find(text), std::string::npos) << text;
}

// Two realms on separate folders must write identical lists and an identical delta, so their
// generation cannot depend on the folder or the time.
TEST(RealmTree, IsTheSameOnEveryStartAndOffersAGivenLauncher) {
  orvo::testing::TempDir dir;
  // 1000 'L' bytes plus "offered" make 1007 bytes. Only the first realm is given this file to
  // offer.
  const auto offered = dir.write_file("OrvoLauncher", std::string(1000, 'L') + "offered");
  Options first_options = options_for(dir / "a");
  first_options.offer_launcher = offered;
  auto first = start_realm(first_options);
  auto second = start_realm(options_for(dir / "b"));
  ASSERT_TRUE(first && second);
  for (const std::string& path :
       {std::string(proto::versions_path), proto::patch_manifest_path(1), proto::patch_manifest_path(2),
        proto::patch_delta_path(2, "VAZavo/Content/world.dat")})
    EXPECT_EQ(read_text(first->patch_dir() / path), read_text(second->patch_dir() / path)) << path;

  RealmClient client(*first);
  const auto launchers = proto::read_launchers(client.get("/patch/launcher.json").body);
  ASSERT_TRUE(launchers.has_value());
  ASSERT_EQ(launchers->builds.size(), 1U);
  // With only the offered build listed, the pick for this platform must be that build, for
  // linux-x86_64. Its size and hash must describe the served bytes.
  const auto* build = proto::find_platform_build(launchers->builds);
  ASSERT_NE(build, nullptr);
  EXPECT_EQ(build->platform, "linux-x86_64");
  const Answer served = client.get("/patch/" + proto::launcher_build_path(*build));
  EXPECT_EQ(served.body, read_text(offered));
  EXPECT_EQ(build->size, served.body.size());
  EXPECT_EQ(build->sha256, sha256_of(served.body));
}

// --- the API ---------------------------------------------------------------

TEST_F(RealmTest, BodiesThatAreNotTheExpectedObjectAre400) {
  struct Case {
    const char* route;
    const char* body;
  };
  // Each body is either not JSON, not an object, missing a field, or has a field of the wrong type
  // (a numeric name, a string trust, a null token). Every one must give 400 with an error field.
  const Case cases[] = {
      {"register", "not json"},
      {"register", "[]"},
      {"register", R"({"name":"a","password":"p"})"},
      {"register", R"({"name":1,"password":"p","email":"a@b"})"},
      {"session", R"({"name":"a"})"},
      {"session", "\"a\""},
      {"session/code", R"({"challenge":"c","code":"1","label":""})"},
      {"session/code", R"({"challenge":"c","code":"1","trust":"true","label":""})"},
      {"reset", "{}"},
      {"reset/confirm", R"({"email":"a@b","code":"1"})"},
      {"standing", R"({"token":null})"},
  };
  for (const auto& c : cases) {
    const Answer answer = client->post_raw("/api/account/" + std::string(c.route), c.body);
    EXPECT_EQ(answer.status, 400) << c.route << " " << c.body;
    EXPECT_TRUE(answer.json().contains("error")) << answer.body;
  }
}

TEST_F(RealmTest, RegisterChecksNameAndEmail) {
  struct Case {
    std::string name, email;
    int status;
  };
  // é takes 2 bytes in UTF-8, so 32 of them make 64 bytes. This row being accepted while 33 ASCII
  // letters are refused shows that the limit counts characters and not bytes.
  std::string thirty_two_accented;
  for (int i = 0; i < 32; ++i) thirty_two_accented += "\u00e9";
  // The rows run in order against one realm, so the last row gets 409 only because the first row
  // already took "ann", even though its email differs.
  const Case cases[] = {
      {"ann", "ann@example.invalid", 200},
      {thirty_two_accented, "e@example.invalid", 200},
      {std::string(33, 'a'), "long@example.invalid", 400},
      {"", "empty@example.invalid", 400},
      {"tab\there", "tab@example.invalid", 400},
      {"c1\u0085", "c1@example.invalid", 400},
      {"noat", "example.invalid", 400},
      {"ann", "other@example.invalid", 409},
  };
  for (const auto& c : cases) {
    const Answer answer = register_account(c.name, c.email);
    EXPECT_EQ(answer.status, c.status) << c.name << " " << answer.body;
    if (c.status == 200) {
      EXPECT_EQ(answer.json(), (json{{"confirm_email", false}}));
    }
    if (c.status == 409) {
      EXPECT_EQ(answer.json(), (json{{"error", "the account name is taken"}}));
    }
  }
}

TEST_F(RealmTest, SessionAnswersByPasswordAndKeepsOnlySaltedHashes) {
  // An empty password is accepted at registration and at sign-in.
  ASSERT_EQ(register_account("ann", "ann@example.invalid", "").status, 200);
  ASSERT_EQ(register_account("bob", "bob@example.invalid", "hunter2").status, 200);

  const Answer ann = sign_in("ann", "");
  ASSERT_EQ(ann.status, 200) << ann.body;
  const json session = ann.json();
  EXPECT_EQ(session.at("token").get<std::string>().size(), 64U);
  EXPECT_EQ(session.at("expires_in"), 3600);
  EXPECT_EQ(session.at("avatars"), json::array());
  EXPECT_TRUE(session.at("avatar_realm").is_null());
  EXPECT_EQ(session.at("characters"), json::array());
  EXPECT_EQ(session.at("second_factor"), false);
  EXPECT_TRUE(session.at("device").is_null());

  // A wrong password and an unknown name must give the same body.
  const json wrong{{"error", "wrong account name or password"}};
  EXPECT_EQ(sign_in("ann", "x").status, 401);
  EXPECT_EQ(sign_in("ann", "x").json(), wrong);
  EXPECT_EQ(sign_in("nobody", "").json(), wrong);
  EXPECT_EQ(sign_in("bob", "hunter").status, 401);
  EXPECT_EQ(sign_in("bob", "hunter2").status, 200);

  // The plaintext must not appear in accounts.json. Index 1 is bob, because accounts are stored in
  // registration order. Each salt is 32 characters long, and the two accounts' salts differ.
  const std::string accounts = read_text(realm->accounts_path());
  EXPECT_EQ(accounts.find("hunter2"), std::string::npos);
  const json stored = json::parse(accounts);
  EXPECT_EQ(stored.at("accounts").at(1).at("salt").get<std::string>().size(), 32U);
  EXPECT_NE(stored.at("accounts").at(0).at("salt"), stored.at("accounts").at(1).at("salt"));
}

TEST_F(RealmTest, StandingNamesTheSessionsAccount) {
  ASSERT_EQ(register_account("ann", "ann@example.invalid").status, 200);
  const std::string token = sign_in("ann").json().at("token");
  const Answer standing = client->post("standing", json{{"token", token}});
  ASSERT_EQ(standing.status, 200);
  EXPECT_EQ(standing.json(), (json{{"banned", false}, {"until", nullptr}}));
  // "00" matches no session, so the answer is 401 and not a standing.
  EXPECT_EQ(client->post("standing", json{{"token", "00"}}).status, 401);
}

TEST_F(RealmTest, AccountsSurviveARestartAndABanEditedWhileStoppedHolds) {
  ASSERT_EQ(register_account("ann", "ann@example.invalid", "pw").status, 200);
  restart();
  EXPECT_EQ(sign_in("ann", "pw").status, 200);
  EXPECT_EQ(register_account("ann", "again@example.invalid").status, 409);

  // The realm is stopped before the file is edited so that the realm does not write over the edit.
  // The next restart reads the ban and answers 403 with the same until value.
  realm->stop();
  json accounts = json::parse(read_text(realm->accounts_path()));
  accounts["accounts"][0]["banned"] = true;
  accounts["accounts"][0]["until"] = 4102444800;
  std::ofstream(realm->accounts_path()) << accounts.dump();
  restart();
  const Answer banned = sign_in("ann", "pw");
  EXPECT_EQ(banned.status, 403);
  EXPECT_EQ(banned.json(), (json{{"error", "this account is banned"}, {"until", 4102444800}}));
}

TEST_F(RealmTest, ConfirmEmailHoldsTheAccountUntilTheLinkIsFollowed) {
  Options options = options_for(dir / "confirm");
  options.confirm_email = true;
  restart(options);
  const Answer registered = register_account("ann", "ann@example.invalid");
  EXPECT_EQ(registered.json(), (json{{"confirm_email", true}}));
  const Answer unconfirmed = sign_in("ann");
  EXPECT_EQ(unconfirmed.status, 401);
  EXPECT_EQ(unconfirmed.json().at("code"), "UNCONFIRMED");

  const auto mails = outbox();
  ASSERT_EQ(mails.size(), 1U);
  const auto at = mails[0].find("/api/account/confirm?token=");
  ASSERT_NE(at, std::string::npos) << mails[0];
  // The link runs from the route to the end of its line in the mail.
  const std::string link = mails[0].substr(at, mails[0].find('\n', at) - at);
  EXPECT_EQ(client->get("/api/account/confirm?token=00").status, 400);
  EXPECT_EQ(client->get(link).status, 200);
  EXPECT_EQ(sign_in("ann").status, 200);
  // The confirm token is used up by the first follow, so a second follow is 400.
  EXPECT_EQ(client->get(link).status, 400);  // used once
}

TEST_F(RealmTest, TwoFactorCodesAllowThreeTriesAndTrustADevice) {
  // The test expects this address to get a code challenge at sign-in. The plain address in the
  // other tests gets a token straight away.
  ASSERT_EQ(register_account("ann", "ann+2fa@example.invalid").status, 200);
  const json challenge = sign_in("ann").json();
  ASSERT_EQ(challenge.at("two_factor"), true) << challenge;
  EXPECT_EQ(challenge.at("expires_in"), 300);
  const std::string id = challenge.at("challenge");

  // Each wrong code lowers left from 2 to 1. The third wrong code gives 429, after which the
  // challenge is gone, and even the accepted code gets CHALLENGE_EXPIRED.
  const Answer first = send_code(id, "000000");
  EXPECT_EQ(first.status, 401);
  EXPECT_EQ(first.json().at("code"), "WRONG_CODE");
  EXPECT_EQ(first.json().at("left"), 2);
  EXPECT_EQ(send_code(id, "000000").json().at("left"), 1);
  const Answer last = send_code(id, "000000");
  EXPECT_EQ(last.status, 429);
  EXPECT_EQ(last.json().at("code"), "TOO_MANY_CODES");
  const Answer gone = send_code(id, "123456");
  EXPECT_EQ(gone.status, 401);
  EXPECT_EQ(gone.json().at("code"), "CHALLENGE_EXPIRED");

  // Untrusted: a session and no device.
  const Answer plain = send_code(sign_in("ann").json().at("challenge"), "123456");
  ASSERT_EQ(plain.status, 200) << plain.body;
  EXPECT_EQ(plain.json().at("second_factor"), true);
  EXPECT_TRUE(plain.json().at("device").is_null());

  // Trusted: a device token that skips the code next time, stored hashed.
  const Answer trusted = send_code(sign_in("ann").json().at("challenge"), "123456", true, "test box");
  ASSERT_EQ(trusted.status, 200) << trusted.body;
  const std::string device = trusted.json().at("device");
  EXPECT_EQ(device.size(), 64U);
  // 30 × 24 × 3600 = 2592000 seconds. Only the SHA-256 of the token and its label may be written
  // to accounts.json.
  EXPECT_EQ(trusted.json().at("device_expires_in"), 30 * 24 * 3600);
  const std::string accounts = read_text(realm->accounts_path());
  EXPECT_EQ(accounts.find(device), std::string::npos);
  EXPECT_NE(accounts.find(sha256_of(device)), std::string::npos);
  EXPECT_NE(accounts.find("test box"), std::string::npos);
  const Answer skipped = sign_in("ann", "pw", device);
  ASSERT_EQ(skipped.status, 200);
  EXPECT_TRUE(skipped.json().contains("token"));
  // A token changed in its first two characters matches no stored hash, so sign-in falls back to a
  // challenge.
  EXPECT_TRUE(sign_in("ann", "pw", "ff" + device.substr(2)).json().contains("challenge"));
}

TEST_F(RealmTest, ChallengeLifetimeAndCodeComeFromTheOptions) {
  Options options = options_for(dir / "options");
  options.two_factor_code = "654321";
  options.challenge_seconds = std::chrono::seconds(42);
  restart(options);
  ASSERT_EQ(register_account("ann", "ann+2fa@example.invalid").status, 200);
  const json challenge = sign_in("ann").json();
  EXPECT_EQ(challenge.at("expires_in"), 42);
  // Once the option is set, the default 123456 is refused.
  EXPECT_EQ(send_code(challenge.at("challenge"), "123456").status, 401);
  EXPECT_EQ(send_code(challenge.at("challenge"), "654321").status, 200);
}

TEST_F(RealmTest, PasswordResetMailsACodeThatReplacesThePassword) {
  ASSERT_EQ(register_account("ann", "ann@example.invalid", "old").status, 200);
  // An unknown email still gets 200 with an empty body, and no mail is written.
  const Answer unknown = client->post("reset", json{{"email", "nobody@example.invalid"}});
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body, "");
  EXPECT_TRUE(outbox().empty());

  EXPECT_EQ(client->post("reset", json{{"email", "ann@example.invalid"}}).status, 200);
  const auto mails = outbox();
  ASSERT_EQ(mails.size(), 1U);
  // The window tells the player "It works for 30 minutes.": the mail agrees.
  EXPECT_NE(mails[0].find("(it works for 30 minutes)"), std::string::npos) << mails[0];
  // The code is the text after the mail's last ": ". It must be exactly 8 characters followed by a
  // newline, using only the listed alphabet, which leaves out 0, 1, I, L and O.
  const auto colon = mails[0].rfind(": ");
  const std::string code = mails[0].substr(colon + 2, 8);
  ASSERT_EQ(mails[0].substr(colon + 2), code + "\n") << mails[0];
  ASSERT_EQ(code.find_first_not_of("23456789ABCDEFGHJKMNPQRSTUVWXYZ"), std::string::npos) << mails[0];

  const json wrong_code{{"error", "wrong or expired code"}};
  // The test picks an all-2 or all-3 string that differs from the mailed code, so it can never
  // match by chance.
  const std::string other = code == "22222222" ? "33333333" : "22222222";
  const Answer wrong =
      client->post("reset/confirm", json{{"email", "ann@example.invalid"}, {"code", other}, {"password", "new"}});
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.json(), wrong_code);
  const Answer right =
      client->post("reset/confirm", json{{"email", "ann@example.invalid"}, {"code", code}, {"password", "new"}});
  EXPECT_EQ(right.status, 200);
  EXPECT_EQ(sign_in("ann", "old").status, 401);
  EXPECT_EQ(sign_in("ann", "new").status, 200);
  // The code has already replaced the password once, so using it again is 400.
  EXPECT_EQ(
      client->post("reset/confirm", json{{"email", "ann@example.invalid"}, {"code", code}, {"password", "x"}}).status,
      400);
}

// The window sends a reset code as the player typed it, trimmed; the realm
// takes the mailed code in any letter case and with spaces anywhere.
TEST_F(RealmTest, AResetCodeIsTakenInAnyLetterCaseAndWithSpaces) {
  // The char is cast through unsigned char because tolower expects a value that fits an unsigned
  // char, or EOF.
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> typed;
    int status;
  } rows[] = {
      {"as mailed", [](const std::string& code) { return code; }, 200},
      {"lower case, a space inside",
       [&](const std::string& code) { return lower(code.substr(0, 4)) + " " + lower(code.substr(4)); }, 200},
      {"spaces and a tab around and inside",
       [](const std::string& code) { return " " + code.substr(0, 2) + "\t" + code.substr(2) + "  "; }, 200},
      {"a no-break space and an em space inside",
       [](const std::string& code) {
         // C2 A0 is the UTF-8 for a no-break space, and E2 80 83 is the UTF-8 for an em space.
         return code.substr(0, 3) + "\xC2\xA0" + code.substr(3, 3) + "\xE2\x80\x83" + code.substr(6);
       },
       200},
      {"one letter off", [](const std::string& code) { return code.substr(0, 7) + (code[7] == '2' ? "3" : "2"); }, 400},
  };
  int account = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row registers a fresh account, ann1, ann2 and so on. Earlier rows' mails stay in the
    // outbox, so the mail is found by its To: line.
    const std::string name = "ann" + std::to_string(++account);
    const std::string email = name + "@example.invalid";
    ASSERT_EQ(register_account(name, email, "old").status, 200);
    ASSERT_EQ(client->post("reset", json{{"email", email}}).status, 200);
    std::string code;
    for (const std::string& mail : outbox())
      if (mail.starts_with("To: " + email + "\n")) code = mail.substr(mail.rfind(": ") + 2, 8);
    ASSERT_EQ(code.size(), 8U);
    const Answer answer =
        client->post("reset/confirm", json{{"email", email}, {"code", row.typed(code)}, {"password", "new"}});
    EXPECT_EQ(answer.status, row.status);
    // The new password works only if the reset was taken, and otherwise the sign-in is 401.
    EXPECT_EQ(sign_in(name, "new").status, row.status == 200 ? 200 : 401);
  }
}

}  // namespace
}  // namespace orvo::dev_realm
