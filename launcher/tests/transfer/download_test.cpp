/*
 * Drives download_whole_file against fake and scripted patch sources to pin down how it fills,
 * resumes and checks a side file named after the target plus ".orvo-download". A table of
 * side-file states and server behaviours checks the returned count, the error kind, the offsets
 * requested, the bytes left on disk and the two progress counters. Later tests script the head of
 * each answer (range, length, encoding, page flag) to show which answers are refused before a byte
 * is written, which are appended, and when the file is asked for again from 0. The last tests
 * cover links, FIFOs and folders planted at the side path, a resume over several chunks, and
 * read_to_end with interrupted reads and a cap.
 */
#include "orvo/launcher/transfer/download.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvo/base/read_file.h"
#include "orvo/launcher/transfer/digest.h"
#include "orvo/test/fake_patch_source.h"
#include "orvo/test/planted.h"
#include "orvo/test/temp_dir.h"

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;
using orvo::testing::FakePatchSource;
using orvo::testing::PatchRequest;

// Gives deterministic bytes from the index and a salt, so rows can use other salts to get bytes of
// the right length that are not the file.
std::string pattern(std::size_t n, unsigned salt) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7 + salt) & 0xff);
  return s;
}

// Gives the lower-case hex SHA-256, the form the rows pass as the list digest.
std::string sha256_of(std::string_view s) {
  Sha256 d;
  d.update(s);
  return hex_digest(d.finish());
}

// Upper-cases a hex digest, so a row can show that a list digest in capitals fails as WrongFile
// even though the bytes are right.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Names the LauncherError alternative, so rows can state the expected failure as a string. Any
// alternative not listed reads as "other".
std::string kind_of(const LauncherError& e) {
  if (std::holds_alternative<LauncherError::Io>(e)) return "Io";
  if (std::holds_alternative<LauncherError::File>(e)) return "File";
  if (std::holds_alternative<LauncherError::WrongFile>(e)) return "WrongFile";
  if (std::holds_alternative<LauncherError::Missing>(e)) return "Missing";
  if (std::holds_alternative<LauncherError::Refused>(e)) return "Refused";
  if (std::holds_alternative<LauncherError::Http>(e)) return "Http";
  return "other";
}

constexpr std::string_view remote = "patches/00002/files/x.pak";
// This is the 5000-byte file every table row serves unless its setup serves other bytes.
const std::string file = pattern(5000, 0);

// Holds one table case. received is the value download_whole_file returns, which counts kept side
// bytes as well as new ones. offsets are those of each request in order. size and sha256 default
// to the real file's, so a row overrides them only to test the list entry.
struct Row {
  std::string name;
  std::optional<std::string> side_before;  // none: no side file
  std::function<void(FakePatchSource&, const orvo::testing::TempDir&)> setup;
  std::optional<std::uint64_t> received;  // none: an error
  std::string error;                      // its kind
  std::vector<std::uint64_t> offsets;     // of the requests made
  std::optional<std::string> side_after;  // none: no side file
  std::uint64_t size = file.size();
  std::string sha256 = sha256_of(file);
};

std::vector<Row> rows() {
  const auto serve = [](FakePatchSource& s, const orvo::testing::TempDir&) { s.serve(remote, file); };
  const auto ignore_range = [](FakePatchSource& s, const orvo::testing::TempDir&) {
    s.serve(remote, file);
    s.ignore_range(remote);
  };
  // Resuming from a 1000-byte side returns 5000 with one request at 1000. A 5002-byte side is too
  // long to be a prefix and is fetched again from 0. A complete side with the right hash returns 0
  // with no request, and one with other bytes is fetched again whole.
  return {
      // clang-format off
      {"no side, whole body", std::nullopt, serve, 5000, "", {0}, file},
      {"side resumed: the kept bytes count", file.substr(0, 1000), serve, 5000, "", {1000}, file},
      {"side, range ignored", file.substr(0, 1000), ignore_range, 5000, "", {1000}, file},
      {"side longer than size", file + "xx", serve, 5000, "", {0}, file},
      {"complete side, right", file, serve, 0, "", {}, file},
      {"complete side, wrong", pattern(5000, 1), serve, 5000, "", {0}, file},
      {"break after k", file.substr(0, 1000),
       [](FakePatchSource& s, const orvo::testing::TempDir&) {
         s.serve(remote, file);
         // With 1000 bytes kept and the body cut after 300 more, the side keeps all 1300 for the
         // next run and the call fails as Http.
         s.break_after(remote, 300);
       },
       std::nullopt, "Http", {1000}, file.substr(0, 1300)},
      {"end short", std::nullopt,
       [](FakePatchSource& s, const orvo::testing::TempDir&) {
         s.serve(remote, file);
         // The body closes after 2000 of 5000 bytes, which fails as Http while the 2000 bytes stay
         // in the side file.
         s.end_after(remote, 2000);
       },
       std::nullopt, "Http", {0}, file.substr(0, 2000)},
      // A side file that is not the file's start (a page an earlier run
      // kept, a disk): the resume does not verify, and the file comes again
      // whole, once, in the same call.
      {"wrong side resumed, then whole", pattern(1000, 3), serve, 5000, "", {1000, 0}, file},
      {"wrong side resumed, whole wrong too", pattern(1000, 3),
       [](FakePatchSource& s, const orvo::testing::TempDir&) { s.serve(remote, pattern(5000, 4)); },
       std::nullopt, "WrongFile", {1000, 0}, std::nullopt},
      {"one byte longer", std::nullopt,
       [](FakePatchSource& s, const orvo::testing::TempDir&) {
         s.serve(remote, file);
         // One byte beyond the 5000 makes the answer WrongFile, and no side file is left.
         s.send_extra(remote, "z");
       },
       std::nullopt, "WrongFile", {0}, std::nullopt},
      {"other bytes", std::nullopt,
       [](FakePatchSource& s, const orvo::testing::TempDir&) { s.serve(remote, pattern(5000, 2)); },
       std::nullopt, "WrongFile", {0}, std::nullopt},
      {"upper-case list digest", std::nullopt, serve, std::nullopt, "WrongFile", {0}, std::nullopt,
       file.size(), upper(sha256_of(file))},
      {"missing", file.substr(0, 1000),
       [](FakePatchSource& s, const orvo::testing::TempDir&) {
         // A Missing answer to the resume fails as Missing, and the 1000 kept bytes stay for a
         // later run.
         s.answer(remote, LauncherError::Missing{std::string(remote)});
       },
       std::nullopt, "Missing", {1000}, file.substr(0, 1000)},
      {"side is a folder", std::nullopt,
       [](FakePatchSource& s, const orvo::testing::TempDir& dir) {
         s.serve(remote, file);
         // Writing a file inside the side path makes it a folder. The call fails as File before
         // any request, and the folder is left in place.
         dir.write_file("x.pak.orvo-download/inside", "x");
       },
       std::nullopt, "File", {}, std::nullopt},
      // A 416 to the resume: the side is stale, deleted, and the file asked
      // for whole once; only the 416 to that is the error.
      {"every answer 416", file.substr(0, 1000),
       [](FakePatchSource& s, const orvo::testing::TempDir&) {
         s.answer(remote, LauncherError::Refused{416, "x.pak: not that range"});
       },
       std::nullopt, "Refused", {1000, 0}, std::nullopt},
      {"416 to a whole download", std::nullopt,
       [](FakePatchSource& s, const orvo::testing::TempDir&) {
         s.answer(remote, LauncherError::Refused{416, "x.pak: not that range"});
       },
       std::nullopt, "Refused", {0}, std::nullopt},
      {"size 0, empty body", std::nullopt,
       [](FakePatchSource& s, const orvo::testing::TempDir&) { s.serve(remote, ""); }, 0, "", {0}, "",
       0, sha256_of("")},
      // clang-format on
  };
}

TEST(DownloadWholeFile, Table) {
  // Each row gets a fresh directory and source, so no side file or request log carries over
  // between rows.
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    orvo::testing::TempDir dir;
    const fs::path side = dir / "x.pak.orvo-download";
    if (row.side_before) dir.write_file(side.filename(), *row.side_before);
    FakePatchSource source;
    row.setup(source, dir);
    ProgressState progress;
    progress.done = 777;  // other files' bytes: must stay as they are on failure

    const auto r = download_whole_file(side, remote, row.size, row.sha256, source, progress);

    if (row.received) {
      ASSERT_TRUE(r.has_value()) << describe_launcher_error(r.error());
      EXPECT_EQ(*r, *row.received);
      // On success done grows by exactly the returned count, e.g. 777 + 5000 for a resume from
      // 1000 kept bytes, or 777 + 0 for a complete side.
      EXPECT_EQ(progress.done.load(), 777 + *row.received);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(kind_of(r.error()), row.error) << describe_launcher_error(r.error());
      EXPECT_EQ(progress.done.load(), 777u);
    }
    std::vector<std::uint64_t> offsets;
    for (const PatchRequest& q : source.requests()) {
      EXPECT_EQ(q.path, remote);
      offsets.push_back(q.offset);
    }
    EXPECT_EQ(offsets, row.offsets);
    // Received is what the server sent (a whole file where it ignored the
    // range), never the bytes a kept or complete side file already had.
    EXPECT_EQ(progress.received.load(), source.bytes_delivered());
    if (row.side_after) {
      const auto after = base::read_file(side);
      ASSERT_TRUE(after.has_value());
      EXPECT_TRUE(*after == *row.side_after) << "side holds " << after->size() << " bytes";
    } else if (row.name != "side is a folder") {
      EXPECT_FALSE(fs::exists(side));
    }
  }
}

// What progress.done says when the first body bytes of a resume are read.
class WatchedSource final : public PatchSource {
 public:
  WatchedSource(const PatchSource& inner, const ProgressState& progress) : inner_(inner), progress_(progress) {}
  Result<Download> download(std::string_view path, std::uint64_t offset) const override {
    auto download = inner_.download(path, offset);
    // Each successful answer's body is wrapped. The wrapper shares first_ with the source, so
    // reads made after download returns are still seen.
    if (download) download->body = std::make_unique<Watched>(std::move(download->body), progress_, first_);
    return download;
  }
  // This is empty if no body was ever read through this source.
  std::optional<std::uint64_t> done_at_first_read() const { return *first_; }

 private:
  struct Watched final : BodyReader {
    Watched(std::unique_ptr<BodyReader> body, const ProgressState& watched,
            std::shared_ptr<std::optional<std::uint64_t>> seen)
        : inner(std::move(body)), progress(watched), first(std::move(seen)) {}
    std::expected<std::size_t, IoError> read(std::span<std::byte> buf) override {
      // Only the first read of any answer through this source is recorded; later reads and later
      // answers leave it as it is.
      if (!*first) *first = progress.done.load();
      return inner->read(buf);
    }
    std::unique_ptr<BodyReader> inner;
    const ProgressState& progress;
    std::shared_ptr<std::optional<std::uint64_t>> first;
  };
  const PatchSource& inner_;
  const ProgressState& progress_;
  // This is shared by the source and every wrapper, so the recorded value outlives any one body.
  std::shared_ptr<std::optional<std::uint64_t>> first_ = std::make_shared<std::optional<std::uint64_t>>();
};

// 1.5 MB on disk shows as 1.5 MB done before the rest arrives.
TEST(DownloadWholeFile, AResumeCountsTheKeptBytesFromItsFirstProgress) {
  orvo::testing::TempDir dir;
  const fs::path side = dir / "x.pak.orvo-download";
  // 1500 of the 5000 bytes are kept, so the resume asks from 1500 and reads the remaining 3500.
  dir.write_file(side.filename(), file.substr(0, 1500));
  FakePatchSource fake;
  fake.serve(remote, file);
  ProgressState progress;
  progress.done = 777;
  const WatchedSource source(fake, progress);
  const auto r = download_whole_file(side, remote, file.size(), sha256_of(file), source, progress);
  ASSERT_TRUE(r.has_value()) << describe_launcher_error(r.error());
  // The kept 1500 are already in done when the first body byte is read, not only at the end.
  EXPECT_EQ(source.done_at_first_read(), 777u + 1500u);
  EXPECT_EQ(progress.done.load(), 777u + 5000u);
  // Only the 3500 bytes that came over the network were received.
  EXPECT_EQ(progress.received.load(), 3500u);
}

TEST(DownloadWholeFile, ErrorsNameWhatFailed) {
  orvo::testing::TempDir dir;
  const fs::path side = dir / "x.pak.orvo-download";
  FakePatchSource source;
  source.serve(remote, file);
  // The body ends after 10 bytes. The message counts with thousands separators and names the
  // remote path until named_after puts a local name in its place.
  source.end_after(remote, 10);
  ProgressState progress;
  auto r = download_whole_file(side, remote, file.size(), sha256_of(file), source, progress);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(describe_launcher_error(r.error()),
            "patches/00002/files/x.pak: the patch server sent 10 of 5,000 bytes and closed the connection");
  EXPECT_EQ(friendly_message(r.error()),
            "The download from the realm's patch server broke off. Press the button again: it picks up where it "
            "stopped.");
  EXPECT_TRUE(names_its_file(r.error()));
  EXPECT_EQ(describe_launcher_error(named_after(r.error(), "Data/x.pak")),
            "Data/x.pak: the patch server sent 10 of 5,000 bytes and closed the connection");

  // The side now holds the 10 bytes from the first call. An answer with a trailing "!" cannot
  // match the digest, and the WrongFile names the remote path, not the side.
  source.serve(remote, file + "!");
  r = download_whole_file(side, remote, file.size(), sha256_of(file), source, progress);
  ASSERT_FALSE(r.has_value());
  const auto* wrong = std::get_if<LauncherError::WrongFile>(&r.error());
  ASSERT_NE(wrong, nullptr);
  EXPECT_EQ(wrong->path, remote);

  // With a folder at the side path the File error carries the local side path. done was never
  // preset in this test, and no failure has moved it from 0.
  dir.write_file("x.pak.orvo-download/inside", "x");
  source.serve(remote, file);
  r = download_whole_file(side, remote, file.size(), sha256_of(file), source, progress);
  ASSERT_FALSE(r.has_value());
  const auto* f = std::get_if<LauncherError::File>(&r.error());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->path, side);
  EXPECT_EQ(progress.done.load(), 0u);
}

// Answers with the head a row gives; each body holds the row's bytes.
class HeadSource final : public PatchSource {
 public:
  // Adapts an answer that ignores the offset, while download still records the offset of every
  // request.
  explicit HeadSource(std::function<Download()> answer)
      : answer_([answer = std::move(answer)](std::uint64_t) { return answer(); }) {}
  // Answers by the offset asked.
  explicit HeadSource(std::function<Download(std::uint64_t)> answer) : answer_(std::move(answer)) {}
  Result<Download> download(std::string_view, std::uint64_t offset) const override {
    offsets_.push_back(offset);
    return answer_(offset);
  }
  std::vector<std::uint64_t> offsets() const { return offsets_; }

 private:
  std::function<Download(std::uint64_t)> answer_;
  // This is mutable because download is const, and it records every offset asked for, in order.
  mutable std::vector<std::uint64_t> offsets_;
};

class BytesBody final : public BodyReader {
 public:
  explicit BytesBody(std::string bytes) : bytes_(std::move(bytes)) {}
  std::expected<std::size_t, IoError> read(std::span<std::byte> buf) override {
    // Once every byte has been given, n is 0, so later reads return 0.
    const std::size_t n = std::min(buf.size(), bytes_.size() - at_);
    std::memcpy(buf.data(), bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// An answer whose head says it cannot be the file is refused before a byte
// of its body is read or written: the side file stays as it was, so the next
// run never resumes onto a page or compressed bytes.
TEST(DownloadWholeFile, AnAnswerThatCannotBeTheFileIsNeverWritten) {
  struct HeadRow {
    std::string name;
    std::optional<std::string> side_before;
    std::function<Download()> answer;
    std::string error;  // empty: the file is downloaded
    // Bytes read to word the error: a body of another length that its head
    // does not call HTML is looked at for a page's "<".
    std::uint64_t peeked = 0;
  };
  const std::string page = "<html><body>Not here</body></html>";
  // whole builds an answer from byte 0 with the given length header, content encoding and page
  // flag. The body is exactly body, whatever length says.
  const auto whole = [](const std::string& body, std::optional<std::uint64_t> length, const std::string& encoding,
                        bool html) {
    return [=] {
      Download d{std::make_unique<BytesBody>(body), 0};
      d.length = length;
      d.encoding = encoding;
      d.page = html;
      return d;
    };
  };
  // part builds a 206 for bytes first to last inclusive, with total after the slash and length as
  // its own header. A range past the file's end gets a shorter body, because substr stops at the
  // end.
  const auto part = [](std::uint64_t first, std::uint64_t last, std::optional<std::uint64_t> total,
                       std::optional<std::uint64_t> length) {
    return [=] {
      Download d{std::make_unique<BytesBody>(file.substr(first, last - first + 1)), first};
      d.range = ByteRange{first, last, total};
      d.length = length;
      return d;
    };
  };
  const std::string server = std::string(remote) + ": the patch server ";
  const std::string kept = file.substr(0, 1000);
  // The 34-byte page is refused whether or not a side exists. A 4,999-byte body not flagged as a
  // page has 64 bytes read to word the error, and a 38-byte one all 38. A whole body of exactly
  // 5000 bytes is taken even when flagged as a page or labelled gzip, and so is a whole answer to
  // a resume with no length.
  const std::vector<HeadRow> rows{
      {"a page for the file", std::nullopt, whole(page, page.size(), "", true),
       server + "sent 34 bytes (a web page) for a file of 5,000 bytes"},
      {"a page for a resume", kept, whole(page, page.size(), "", true),
       server + "sent 34 bytes (a web page) for a file of 5,000 bytes"},
      {"other bytes of another length", std::nullopt, whole(file.substr(0, 4999), 4999, "", false),
       server + "sent 4,999 bytes for a file of 5,000 bytes", 64},
      {"a page served as the file's own type", std::nullopt, whole("\r\n  " + page, page.size() + 4, "", false),
       server + "sent 38 bytes (a web page) for a file of 5,000 bytes", 38},
      {"gzip of another length", std::nullopt, whole(file.substr(0, 3000), 3000, "gzip", false),
       server + "sent a compressed (gzip) answer, not the file"},
      {"a 206 past the file's end", kept, part(1000, 5000, 5000, 4001),
       server + "sent bytes 1000-5000/5000 for a file of 5,000 bytes from byte 1,000"},
      {"a 206 from another start", kept, part(900, 4999, 5000, 4100),
       server + "sent bytes 900-4999/5000 for a file of 5,000 bytes from byte 1,000"},
      {"a 206 of another size", kept, part(1000, 4999, 6000, 4000),
       server + "sent bytes 1000-4999/6000 for a file of 5,000 bytes from byte 1,000"},
      {"a 206 whose length is not its range", kept, part(1000, 4999, 5000, 10),
       server + "sent 10 bytes for the 4,000 from byte 1,000 of a file of 5,000 bytes"},
      {"the file whole, its length right", std::nullopt, whole(file, file.size(), "", true), ""},
      {"the file whole, labelled gzip", std::nullopt, whole(file, file.size(), "gzip", false), ""},
      {"the file whole for a resume, labelled br", kept, whole(file, std::nullopt, "br", false), ""},
      {"the rest, its range right", kept, part(1000, 4999, std::nullopt, 4000), ""},
  };
  for (const HeadRow& row : rows) {
    SCOPED_TRACE(row.name);
    orvo::testing::TempDir dir;
    const fs::path side = dir / "x.pak.orvo-download";
    if (row.side_before) dir.write_file(side.filename(), *row.side_before);
    const HeadSource source(row.answer);
    ProgressState progress;
    progress.done = 777;
    const auto r = download_whole_file(side, remote, file.size(), sha256_of(file), source, progress);
    // There is exactly one request, at 1000 with a side and at 0 without, because a refused head
    // is not retried from 0.
    EXPECT_EQ(source.offsets(), (std::vector<std::uint64_t>{row.side_before ? 1000u : 0u}));
    if (row.error.empty()) {
      ASSERT_TRUE(r.has_value()) << describe_launcher_error(r.error());
      EXPECT_TRUE(base::read_file(side).value() == file);
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(kind_of(r.error()), "Http");
    EXPECT_EQ(describe_launcher_error(r.error()), row.error);
    EXPECT_EQ(progress.done.load(), 777u);
    // received counts only the bytes read to word the error.
    EXPECT_EQ(progress.received.load(), row.peeked);
    // A refused answer leaves a kept side byte for byte, and creates no side where there was none.
    if (row.side_before)
      EXPECT_TRUE(base::read_file(side).value() == *row.side_before);
    else
      EXPECT_FALSE(fs::exists(side));
  }
}

// Builds an answer from byte 0 with no range, the given length header and the given encoding.
Download encoded_whole(std::string body, std::optional<std::uint64_t> length, std::string encoding) {
  Download d{std::make_unique<BytesBody>(std::move(body)), 0};
  d.length = length;
  d.encoding = std::move(encoding);
  return d;
}

// bytes first-last/5000 of the file, as a 206 with its length.
Download file_part(std::uint64_t first, std::uint64_t last, std::string encoding = {}) {
  Download d{std::make_unique<BytesBody>(file.substr(first, last - first + 1)), first};
  d.range = ByteRange{first, last, file.size()};
  d.length = last - first + 1;
  d.encoding = std::move(encoding);
  return d;
}

// An encoded answer from byte 0 is written and judged by its bytes (a .gz
// a server labels "gzip"); one that would be appended is refused unwritten
// and the file asked for from 0. A part that ends inside the file is
// appended and the rest asked for from its end; only a part from exactly
// there will do, and what was appended stays for the next attempt.
TEST(DownloadWholeFile, EncodedAnswersAndPartsThatEndEarly) {
  struct PartRow {
    std::string name;
    std::optional<std::string> side_before;
    std::function<Download(std::uint64_t)> answer;
    std::vector<std::uint64_t> offsets;
    std::string error;                        // empty: the file is downloaded
    std::optional<std::uint64_t> side_after;  // the bytes of the file the side keeps; none: no side
  };
  const std::string kept = file.substr(0, 1000);
  const std::string server = std::string(remote) + ": the patch server ";
  const std::string compressed = server + "sent a compressed (gzip) answer, not the file";
  // Answers each request with at most 1000 bytes from the offset asked, ending at byte 4999: from
  // 1000 it gives 1000-1999, and from 4000 it gives 4000-4999.
  const auto capped = [](std::uint64_t at) { return file_part(at, std::min<std::uint64_t>(at + 999, 4999)); };
  // A gzip part for a resume is refused, and the file is asked for from 0, where a gzip whole of
  // the right 5000 bytes is taken. Gzip bodies with other bytes, or with no length, fail as
  // compressed and leave no side. After part 1000-1999 the next request is at 2000. An answer
  // there that starts at 2500, a whole file or a gzip part is refused, and the 2000 bytes are
  // kept.
  const std::vector<PartRow> rows{
      {"the file labelled gzip",
       std::nullopt,
       [](std::uint64_t) { return encoded_whole(file, 5000, "gzip"); },
       {0},
       "",
       5000},
      {"other bytes labelled gzip",
       std::nullopt,
       [](std::uint64_t) { return encoded_whole(pattern(5000, 3), 5000, "gzip"); },
       {0},
       compressed,
       std::nullopt},
      {"fewer bytes labelled gzip, no length",
       std::nullopt,
       [](std::uint64_t) { return encoded_whole(pattern(3000, 3), std::nullopt, "gzip"); },
       {0},
       compressed,
       std::nullopt},
      {"an encoded part for a resume",
       kept,
       [](std::uint64_t at) { return at == 0 ? encoded_whole(file, 5000, "gzip") : file_part(at, 4999, "gzip"); },
       {1000, 0},
       "",
       5000},
      {"parts of 1,000 bytes", kept, capped, {1000, 2000, 3000, 4000}, "", 5000},
      {"parts of 1,000 bytes from 0",
       std::nullopt,
       [](std::uint64_t at) {
         if (at == 0) {
           Download d = encoded_whole(file.substr(0, 1000), 1000, "");
           // The first answer is a 206 for bytes 0-999 on a fresh start, and the rest follow in
           // 1000-byte parts.
           d.range = ByteRange{0, 999, 5000};
           return d;
         }
         return file_part(at, std::min<std::uint64_t>(at + 999, 4999));
       },
       {0, 1000, 2000, 3000, 4000},
       "",
       5000},
      {"a part, then one from elsewhere",
       kept,
       [](std::uint64_t at) { return at == 1000 ? file_part(1000, 1999) : file_part(2500, 4999); },
       {1000, 2000},
       server + "sent bytes 2500-4999/5000 for a file of 5,000 bytes from byte 2,000",
       2000},
      {"a part, then the whole file",
       kept,
       [](std::uint64_t at) { return at == 1000 ? file_part(1000, 1999) : encoded_whole(file, 5000, ""); },
       {1000, 2000},
       server + "sent the whole file for the rest of a file of 5,000 bytes from byte 2,000",
       2000},
      {"a part, then an encoded one",
       kept,
       [](std::uint64_t at) { return at == 1000 ? file_part(1000, 1999) : file_part(at, 4999, "gzip"); },
       {1000, 2000},
       compressed,
       2000},
  };
  for (const PartRow& row : rows) {
    SCOPED_TRACE(row.name);
    orvo::testing::TempDir dir;
    const fs::path side = dir / "x.pak.orvo-download";
    if (row.side_before) dir.write_file(side.filename(), *row.side_before);
    const HeadSource source(row.answer);
    ProgressState progress;
    progress.done = 777;
    const auto r = download_whole_file(side, remote, file.size(), sha256_of(file), source, progress);
    // offsets list every request in order, including a retry from 0.
    EXPECT_EQ(source.offsets(), row.offsets);
    if (row.error.empty()) {
      ASSERT_TRUE(r.has_value()) << describe_launcher_error(r.error());
      EXPECT_EQ(progress.done.load(), 777u + 5000u);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(describe_launcher_error(r.error()), row.error);
      EXPECT_EQ(progress.done.load(), 777u);
    }
    // side_after is the length of the file's prefix that the side must hold.
    if (row.side_after)
      EXPECT_TRUE(base::read_file(side).value() == file.substr(0, *row.side_after));
    else
      EXPECT_FALSE(fs::exists(side));
  }
}

// A link planted at the side file would have the download hash, truncate or
// append to its target outside the install; a FIFO would block the open.
// Both are unlinked and the file downloaded whole; a folder is refused
// before any request.
TEST(DownloadWholeFile, NeverWritesThroughWhatIsPlantedAtTheSide) {
  for (const orvo::testing::Planted kind : orvo::testing::all_planted) {
    // 1000 bytes look like a kept prefix to resume from, and 5000 bytes of other content look like
    // a complete side to hash.
    for (const std::size_t outside_size : {std::size_t{1000}, file.size()}) {
      SCOPED_TRACE(std::string(orvo::testing::planted_name(kind)) + " " + std::to_string(outside_size));
      orvo::testing::TempDir dir;
      // The outside file looks like a prefix of the file (or all of it,
      // with other bytes), so a followed link would be resumed or hashed.
      const std::string outside_bytes =
          outside_size == file.size() ? pattern(file.size(), 9) : file.substr(0, outside_size);
      const fs::path outside = dir.write_file("outside/victim", outside_bytes);
      const fs::path side = dir / "install/x.pak.orvo-download";
      ASSERT_TRUE(orvo::testing::plant(kind, side, outside));
      FakePatchSource source;
      source.serve(remote, file);
      ProgressState progress;
      const auto r = download_whole_file(side, remote, file.size(), sha256_of(file), source, progress);
      // Whatever was planted, the target's bytes stay as they were and it does not become
      // executable.
      EXPECT_TRUE(base::read_file(outside).value() == outside_bytes);
      EXPECT_FALSE(orvo::testing::is_executable(outside));
      if (kind == orvo::testing::Planted::Folder) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(kind_of(r.error()), "File");
        // A folder at the side fails as File before any request is made.
        EXPECT_TRUE(source.requests().empty());
        continue;
      }
      ASSERT_TRUE(r.has_value()) << describe_launcher_error(r.error());
      EXPECT_EQ(*r, file.size());
      // Every other kind is replaced: there is one request from 0, and the side ends up a plain
      // regular file holding the file.
      EXPECT_EQ(source.requests(), (std::vector<PatchRequest>{{std::string(remote), 0}}));
      EXPECT_TRUE(orvo::testing::is_plain_regular_file(side));
      EXPECT_TRUE(base::read_file(side).value() == file);
    }
  }
}

// A body longer than one chunk, resumed: the prefix comes from disk and the
// rest from the body, in 256 KiB pieces.
TEST(DownloadWholeFile, ResumesALargeFile) {
  // The file is three chunks plus 123 bytes, and the kept prefix is one chunk plus 7 bytes. So the
  // resume starts off a chunk boundary and the rest spans several chunks.
  const std::string big = pattern(3 * transfer_chunk + 123, 5);
  orvo::testing::TempDir dir;
  const fs::path side = dir.write_file("big.orvo-download", big.substr(0, transfer_chunk + 7));
  FakePatchSource source;
  source.serve("big", big);
  ProgressState progress;
  const auto r = download_whole_file(side, "big", big.size(), sha256_of(big), source, progress);
  ASSERT_TRUE(r.has_value()) << describe_launcher_error(r.error());
  EXPECT_EQ(*r, big.size());  // the kept prefix counts too
  // done started at 0, so it ends at the full size, kept bytes included.
  EXPECT_EQ(progress.done.load(), *r);
  EXPECT_TRUE(base::read_file(side).value() == big);
}

class ChunkedBody : public BodyReader {
 public:
  explicit ChunkedBody(std::string text, bool interrupt) : text_(std::move(text)), interrupt_(interrupt) {}
  std::expected<std::size_t, IoError> read(std::span<std::byte> buf) override {
    // With interrupt set, every even-numbered call (0, 2, 4, …) fails with EINTR before giving
    // data, so read_to_end has to keep reading past EINTR to get all 5500 bytes.
    if (interrupt_ && (calls_++ % 2 == 0)) return std::unexpected(io_error_from_errno(EINTR));
    // Gives at most 1000 bytes per call, so 5500 bytes take six data reads before a 0 read marks
    // the end.
    const std::size_t n = std::min({buf.size(), text_.size() - at_, std::size_t{1000}});
    std::memcpy(buf.data(), text_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string text_;
  bool interrupt_;
  std::size_t at_ = 0;
  int calls_ = 0;
};

TEST(ReadToEnd, ReadsToTheEndOrExactlyTheCap) {
  const std::string text = pattern(5500, 3);
  {
    ChunkedBody body(text, true);
    // A cap far above the body's size returns all 5500 bytes despite the interrupts.
    const auto r = read_to_end(body, UINT64_MAX);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->size(), text.size());
  }
  {
    ChunkedBody body(text, false);
    // A cap of 4321, below 5500, returns exactly 4321 bytes even though more remain.
    const auto r = read_to_end(body, 4321);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->size(), 4321u);
  }
  // saturating_add stops at UINT64_MAX instead of wrapping to 0.
  EXPECT_EQ(saturating_add(UINT64_MAX, 1), UINT64_MAX);
  EXPECT_EQ(saturating_add(5, 1), 6u);
}

}  // namespace
}  // namespace orvo::launcher
