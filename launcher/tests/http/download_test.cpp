// LoginClient::download against real nginx (Range, names that need
// escaping, redirects, many threads) and against the fake for the answers a
// static server never gives; then the time-outs.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "client_fixture.h"
#include "orvo/test/fake_login_service.h"
#include "orvo/test/nginx_server.h"
#include "orvo/test/silent_listener.h"
#include "orvo/test/test_pki.h"

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;
using orvo::testing::FakeLoginService;
using orvo::testing::NginxServer;
using orvo::testing::shared_pki;
using testing::read_all;
using testing::short_options;
using testing::test_config;
using testing::text_of;

// Makes deterministic filler bytes: one linear congruential step per byte, keeping the top 8 bits
// of the 32-bit state. Unsigned arithmetic wraps modulo 2^32, so the same size and seed always
// give the same bytes, and different seeds give files that differ from each other.
std::string pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // The seed is mixed into the starting state; for seed 0 the state starts at 1.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    // Takes the top byte rather than the low one, because the low bits of a congruential generator
    // with a power-of-two modulus repeat with short periods.
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

// Returns the raw digest bytes, not hex. Bodies of megabytes can then be compared as one short
// value.
std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), n);
}

// Creates the parent directories first so nested names such as "many/3.bin" can be written. The
// temporary ofstream is closed at the end of the statement, so the file is complete before
// anything reads it.
void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each name needs percent-escaping in a URL path: a space, '#' (which would start a fragment), '%'
// (which would start an escape), '?' (which would start a query), and non-ASCII UTF-8 bytes.
const std::vector<std::string>& odd_names() {
  static const std::vector<std::string> names{"a b.bin", "a#b.bin", "50%.bin", "q?.bin", "\xC3\xBCn\xC3\xAF.bin"};
  return names;
}

// One nginx and one directory of files are shared by every test in the suite and started once.
// Each test gets its own LoginClient, which talks to nginx's https side.
class NginxDownload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The statics are raw pointers, created here and deleted in TearDownTestSuite. The pid in the
    // directory name keeps concurrent runs apart, and remove_all clears anything left under that
    // name.
    root_ = new fs::path(fs::temp_directory_path() / ("orvo-http-dl-" + std::to_string(::getpid())));
    fs::remove_all(*root_);
    // file.bin is 500 bytes, so offsets 0 to 499 are valid ranges and 500 is past the end.
    write_file(*root_ / "file.bin", pattern(500, 1));
    for (std::size_t i = 0; i < odd_names().size(); ++i)
      write_file(*root_ / odd_names()[i], pattern(300, 10 + unsigned(i)));
    // Eight files of 200000 + i*7777 bytes each: 0.bin is 200000 bytes and 7.bin is 254439. Each
    // has its own seed, so a body taken from the wrong file fails its digest check.
    for (int i = 0; i < 8; ++i)
      write_file(*root_ / "many" / (std::to_string(i) + ".bin"),
                 pattern(200'000 + std::size_t(i) * 7777, 50 + unsigned(i)));
    write_file(*root_ / "large.bin", pattern(6'000'000, 7));
    auto nginx = NginxServer::start(*root_, shared_pki());
    // A start failure is stored rather than asserted, because an assertion here would not stop the
    // tests. Each test's SetUp reports the stored message instead.
    if (!nginx) {
      start_error_ = new std::string(nginx.error());
      return;
    }
    // release hands ownership of the server to the raw static.
    nginx_ = nginx->release();
  }
  static void TearDownTestSuite() {
    delete nginx_;
    nginx_ = nullptr;
    fs::remove_all(*root_);
    delete root_;
    delete start_error_;
  }
  void SetUp() override {
    // Stops the test before the null nginx_ is used below. The streamed message is only evaluated
    // when the assertion fails, so *start_error_ is never read while it is null.
    ASSERT_EQ(start_error_, nullptr) << *start_error_;
    auto client = LoginClient::create(test_config("https://127.0.0.1/", false, nginx_->https_base()),
                                      shared_pki().ca_pem(), short_options());
    ASSERT_TRUE(client) << text_of(client.error());
    client_.emplace(std::move(*client));
  }
  // Reads the file as nginx serves it, to build the expected bodies.
  static std::string file(const std::string& name) {
    std::ifstream in(*root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static fs::path* root_;
  static NginxServer* nginx_;
  static std::string* start_error_;
  // Optional because a LoginClient is only made through create, which can fail. Being per test, it
  // gives each test a fresh client.
  std::optional<LoginClient> client_;
};
fs::path* NginxDownload::root_ = nullptr;
NginxServer* NginxDownload::nginx_ = nullptr;
std::string* NginxDownload::start_error_ = nullptr;

// Each row gives the path, the offset asked for, the start the client must report, and the index
// in file.bin where the expected body begins.
TEST_F(NginxDownload, RangeMatrix) {
  struct Row {
    std::string path;
    std::uint64_t offset;
    std::uint64_t start;
    std::size_t from;
  };
  const std::string whole = file("file.bin");
  // "norange/" asked at offset 100 must report start 0 and carry the whole file. "moved" must give
  // file.bin from byte 100, so the range must survive the redirect.
  for (const Row& row : {Row{"file.bin", 0, 0, 0}, Row{"file.bin", 100, 100, 100}, Row{"file.bin", 499, 499, 499},
                         Row{"norange/file.bin", 100, 0, 0}, Row{"moved", 100, 100, 100}}) {
    auto got = client_->download(row.path, row.offset);
    ASSERT_TRUE(got) << row.path << " " << row.offset << ": " << text_of(got.error());
    // For example, offset 499 gives start 499 and a body of one byte.
    EXPECT_EQ(got->start, row.start) << row.path;
    auto body = read_all(*got->body);
    ASSERT_TRUE(body) << body.error().text;
    EXPECT_EQ(*body, whole.substr(row.from)) << row.path << " " << row.offset;
  }
}

TEST_F(NginxDownload, PastTheEndIsRefused416NamingTheFile) {
  // 500 equals file.bin's size, so the range "bytes=500-" cannot be satisfied.
  auto got = client_->download("file.bin", 500);
  ASSERT_FALSE(got);
  const auto* refused = std::get_if<LauncherError::Refused>(&got.error());
  ASSERT_NE(refused, nullptr) << text_of(got.error());
  EXPECT_EQ(refused->status, 416);
  EXPECT_EQ(refused->message, "file.bin: not that range");
}

TEST_F(NginxDownload, MissingFileAtAnyOffset) {
  // Offset 0 sends a plain GET and offset 100 sends a range request. Both must come back as
  // Missing, carrying the path as it was asked, unescaped.
  for (const std::uint64_t offset : {0u, 100u}) {
    auto got = client_->download("no/such file.bin", offset);
    ASSERT_FALSE(got);
    const auto* missing = std::get_if<LauncherError::Missing>(&got.error());
    ASSERT_NE(missing, nullptr) << text_of(got.error());
    EXPECT_EQ(missing->path, "no/such file.bin");
  }
}

TEST_F(NginxDownload, NamesThatNeedEscaping) {
  for (const std::string& name : odd_names()) {
    const std::string whole = file(name);
    // Offset 10 checks that the range applies to the escaped name's own file.
    for (const std::uint64_t offset : {0u, 10u}) {
      auto got = client_->download(name, offset);
      ASSERT_TRUE(got) << name << ": " << text_of(got.error());
      EXPECT_EQ(got->start, offset);
      auto body = read_all(*got->body);
      ASSERT_TRUE(body);
      EXPECT_EQ(*body, whole.substr(offset)) << name;
    }
  }
}

// Four threads each make 20 downloads through the one client, 80 in all. (t*20+k)%8 cycles through
// all eight files, so different threads fetch different files at the same time.
TEST_F(NginxDownload, ManyThreadsShareOneClient) {
  std::vector<std::string> digests;
  for (int i = 0; i < 8; ++i) digests.push_back(sha256(file("many/" + std::to_string(i) + ".bin")));
  std::atomic<int> good{0};
  {
    // The jthreads join when this block ends, so good is final before it is checked.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (int k = 0; k < 20; ++k) {
          const int i = (t * 20 + k) % 8;
          auto got = client_->download("many/" + std::to_string(i) + ".bin", 0);
          // A failure is not asserted inside the thread; it simply leaves good short of 80.
          if (!got) continue;
          auto body = read_all(*got->body);
          if (body && sha256(*body) == digests[std::size_t(i)]) ++good;
        }
      });
  }
  EXPECT_EQ(good.load(), 80);
}

TEST_F(NginxDownload, AbandonedAndRefusedAnswersDoNotSpoilLaterOnes) {
  // Idle connections are reused; one left mid-body or with an unread body
  // must be closed, never handed to the next request.
  const std::string whole = file("many/0.bin");
  for (int round = 0; round < 3; ++round) {
    {
      auto partial = client_->download("many/0.bin", 0);
      ASSERT_TRUE(partial);
      // Reading 1000 of the 200000 bytes and then leaving the scope abandons the answer mid-body.
      std::array<std::byte, 1000> some;
      ASSERT_TRUE(partial->body->read(some));
    }
    ASSERT_FALSE(client_->download("file.bin", 500));   // 416 with an HTML body
    ASSERT_FALSE(client_->download("nothing.bin", 0));  // 404
    // The range request must get its own 206 and bytes, not whatever was left over from the
    // earlier answers.
    auto got = client_->download("many/0.bin", 100);
    ASSERT_TRUE(got) << text_of(got.error());
    EXPECT_EQ(got->start, 100u);
    auto body = read_all(*got->body);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, whole.substr(100));
  }
}

TEST_F(NginxDownload, ReadersOfEveryPaceGetEveryByteInOrder) {
  // Pieces of uneven sizes, some readers pausing now and then so the body
  // piles up past the point where the transfer pauses: the bytes read off
  // the front are dropped and the rest moved forward while more arrives.
  const std::string whole = file("large.bin");
  struct Row {
    const char* name;
    std::size_t smallest;
    std::size_t step;
    int nap_every;
  };
  for (const Row& row : {Row{"small pieces", 1000, 7919, 0}, Row{"large pieces", 60'000, 13'331, 0},
                         Row{"a reader that naps", 3000, 21'011, 8}}) {
    SCOPED_TRACE(row.name);
    auto got = client_->download("large.bin", 0);
    ASSERT_TRUE(got) << text_of(got.error());
    std::string body;
    // Sized for the largest read: i%17 runs from 0 to 16. For small pieces that is up to 1000 +
    // 16*7919 = 127704 bytes.
    std::vector<std::byte> piece(row.smallest + 16 * row.step);
    for (int i = 0;; ++i) {
      // Naps 20 ms on every eighth read, starting with the first.
      if (row.nap_every != 0 && i % row.nap_every == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::size_t want = row.smallest + std::size_t(i % 17) * row.step;
      auto n = got->body->read(std::span(piece).first(want));
      ASSERT_TRUE(n) << n.error().text;
      // A read of 0 bytes marks the end of the body.
      if (*n == 0) break;
      body.append(reinterpret_cast<const char*>(piece.data()), *n);
    }
    EXPECT_EQ(body.size(), whole.size());
    // EXPECT_TRUE keeps a failure from printing the binary digests.
    EXPECT_TRUE(sha256(body) == sha256(whole));
  }
}

TEST_F(NginxDownload, SlowBodyOutlastsTheHeadTimeout) {
  // /slow/ sends 1 MB/s: a 1.5 MB body takes longer than the 500 ms head
  // time-out, which must not limit a body once the head is in.
  write_file(*root_ / "big.bin", pattern(1'500'000, 99));
  auto got = client_->download("slow/big.bin", 0);
  ASSERT_TRUE(got) << text_of(got.error());
  auto body = read_all(*got->body);
  ASSERT_TRUE(body) << body.error().text;
  EXPECT_EQ(sha256(*body), sha256(file("big.bin")));
}

// ---- Answers only the fake gives -----------------------------------------

class FakeDownload : public ::testing::Test {
 protected:
  // Each test starts its own fake, so the handlers and recorded requests of one test never reach
  // another.
  void SetUp() override {
    auto fake = FakeLoginService::start(&shared_pki());
    ASSERT_TRUE(fake) << fake.error();
    fake_ = std::move(*fake);
    auto client = LoginClient::create(test_config(fake_->base()), shared_pki().ca_pem(), short_options());
    ASSERT_TRUE(client) << text_of(client.error());
    client_.emplace(std::move(*client));
  }
  std::unique_ptr<FakeLoginService> fake_;
  std::optional<LoginClient> client_;
};

TEST_F(FakeDownload, AnswersThatAreNotTheFile) {
  struct Row {
    const char* name;
    int status;
    std::optional<std::string> content_range;
    std::uint64_t offset;
    std::string body;
    // An error's text, or what the head said and the body: "start N", the
    // range, the length, the encoding, "page".
    std::string expected;
    FakeLoginService::Headers headers = {};
  };
  // The download judges ranges, lengths and encodings against the file's
  // size; the client only passes on what the head said.
  const std::vector<Row> rows{
      {"206AtZero", 206, "bytes 0-4/5", 0, "hello", "the patch server answered 206: not the file"},
      {"206Matching", 206, "bytes 100-104/105", 100, "hello", "start 100 range 100-104/105 length 5 hello"},
      {"206OtherStart", 206, "bytes 0-104/105", 100, "hello", "start 0 range 0-104/105 length 5 hello"},
      {"206LongerStart", 206, "bytes 1000-1004/1005", 100, "hello", "start 1000 range 1000-1004/1005 length 5 hello"},
      {"206UnknownSize", 206, "bytes 100-104/*", 100, "hello", "start 100 range 100-104/* length 5 hello"},
      {"206NoRange", 206, std::nullopt, 100, "hello", "the patch server answered 206: not the file"},
      {"206NonAscii", 206, "bytes 100-104/10\xC3\xA9", 100, "hello", "the patch server answered 206: not the file"},
      {"206Backwards", 206, "bytes 104-100/105", 100, "hello", "the patch server answered 206: not the file"},
      {"206Overflow", 206, "bytes 100-104/99999999999999999999", 100, "hello",
       "the patch server answered 206: not the file"},
      {"200AtOffset", 200, std::nullopt, 100, "whole", "start 0 length 5 whole"},
      {"200Gzip",
       200,
       std::nullopt,
       0,
       "whole",
       "start 0 length 5 encoding gzip whole",
       {{"Content-Encoding", "GZip"}}},
      {"200Identity", 200, std::nullopt, 0, "whole", "start 0 length 5 whole", {{"Content-Encoding", "identity"}}},
      {"200Page",
       200,
       std::nullopt,
       0,
       "<p>",
       "start 0 length 3 page <p>",
       {{"Content-Type", "text/html; charset=utf-8"}}},
      {"204", 204, std::nullopt, 0, "", "the patch server answered 204: not the file"},
      {"416Empty", 416, std::nullopt, 100, "", "the patch server answered 416: 416Empty: not that range"},
      {"500Refusal", 500, std::nullopt, 0, R"({"error":"disk gone"})", "the patch server answered 500: disk gone"},
  };
  // Each row's reply is registered at /patch/<name>, where download(name) sends its request. The
  // row is then judged on a single text built from start, range, length, encoding, the page flag
  // and the body.
  for (const Row& row : rows) {
    FakeLoginService::Headers headers = row.headers;
    // The Content-Range header is added after the row's own headers.
    if (row.content_range) headers.emplace_back("Content-Range", *row.content_range);
    const std::string path = std::string("patch/") + row.name;
    fake_->on("GET", "/" + path, FakeLoginService::reply(row.status, row.body, headers));
    auto got = client_->download(row.name, row.offset);
    std::string text;
    if (got) {
      auto body = read_all(*got->body);
      text = "start " + std::to_string(got->start);
      // A "*" total in the Content-Range arrives as no total and is printed back as "*", as in
      // 206UnknownSize.
      if (const auto& r = got->range)
        text += " range " + std::to_string(r->first) + "-" + std::to_string(r->last) + "/" +
                (r->total ? std::to_string(*r->total) : "*");
      if (got->length) text += " length " + std::to_string(*got->length);
      if (!got->encoding.empty()) text += " encoding " + got->encoding;
      if (got->page) text += " page";
      // A failed body read shows up in the text rather than stopping the loop, so the row
      // comparison reports it.
      text += " " + (body ? *body : "read failed");
    } else {
      text = text_of(got.error());
    }
    EXPECT_EQ(text, row.expected) << row.name;
  }
  // The fake records one request per row, in row order, so requests[i] belongs to rows[i].
  const auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::optional<std::string> range;
    for (const auto& [name, value] : requests[i].headers)
      if (name == "Range") range = value;
    // Offset 0 must send no Range header at all. Any other offset sends "bytes=<offset>-", for
    // example "bytes=100-".
    if (rows[i].offset == 0)
      EXPECT_FALSE(range) << rows[i].name;
    else
      EXPECT_EQ(range, "bytes=" + std::to_string(rows[i].offset) + "-") << rows[i].name;
  }
}

// ---- Time-outs -------------------------------------------------------------

TEST_F(FakeDownload, DelayedHeadIsReceiveResponseTimeout) {
  FakeLoginService::Reply reply = FakeLoginService::reply(200, "late");
  // The head is held back 30 s, so the client gives up first with its receive-response time-out.
  reply.head_delay = std::chrono::seconds(30);
  fake_->on("GET", "/patch/late.bin", reply);
  auto got = client_->download("late.bin", 0);
  ASSERT_FALSE(got);
  EXPECT_EQ(text_of(got.error()), "the patch server: timeout: receive response");
}

TEST_F(FakeDownload, StalledBodyFailsWithTheStallError) {
  FakeLoginService::Reply reply = FakeLoginService::reply(200, std::string(1000, 'x'));
  // The head and the first 100 of 1000 bytes arrive, so download succeeds and the failure only
  // comes from read_all.
  reply.stall_after = 100;
  fake_->on("GET", "/patch/stall.bin", reply);
  auto got = client_->download("stall.bin", 0);
  ASSERT_TRUE(got) << text_of(got.error());
  auto body = read_all(*got->body);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().text, "body data reading stalled");
  // The stall is classed as TimedOut, which friendly_message turns into the advice about the
  // connection.
  EXPECT_EQ(io_kind(body.error()), IoKind::TimedOut);
  EXPECT_EQ(friendly_message(LauncherError(LauncherError::Io{body.error()})),
            "Can't reach the realm right now. Check your internet connection, or try again in a few minutes: the "
            "realm may be restarting.");
}

TEST(DownloadTimeout, SilentServerIsConnectTimeout) {
  // The listener never answers, so the TLS handshake never finishes. The client reports this as a
  // connect time-out, not a receive time-out.
  auto listener = orvo::testing::SilentListener::start();
  ASSERT_TRUE(listener) << listener.error();
  const std::string base = "https://127.0.0.1:" + std::to_string((*listener)->port()) + "/";
  auto client = LoginClient::create(test_config(base), shared_pki().ca_pem(), short_options());
  ASSERT_TRUE(client);
  auto got = client->download("x.bin", 0);
  ASSERT_FALSE(got);
  EXPECT_EQ(text_of(got.error()), "the patch server: timeout: connect");
}

}  // namespace
}  // namespace orvo::launcher
