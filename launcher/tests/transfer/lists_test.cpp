#include "orvo/launcher/transfer/lists.h"

#include <gtest/gtest.h>

#include <string>

#include "orvo/test/fake_patch_source.h"

namespace orvo::launcher {
namespace {

using orvo::testing::FakePatchSource;
using orvo::testing::PatchRequest;

TEST(FetchList, ReadsEachListType) {
  FakePatchSource source;
  source.serve("versions.json", R"({"latest": 2, "patches": [{"version": 1, "size": 10, "notes": "n"}]})");
  source.serve("patches/00001/patch.json", R"({"version": 1, "changes": []})");
  source.serve("launcher.json", R"({"builds": []})");
  const auto versions = fetch_versions(source);
  ASSERT_TRUE(versions.has_value()) << describe_launcher_error(versions.error());
  EXPECT_EQ(versions->latest, 2u);
  ASSERT_EQ(versions->patches.size(), 1u);
  EXPECT_EQ(versions->patches[0].size, 10u);
  EXPECT_TRUE(fetch_patch_manifest(source, "patches/00001/patch.json").has_value());
  EXPECT_TRUE(fetch_launchers(source, "launcher.json").has_value());
  EXPECT_EQ(source.requests(),
            (std::vector<PatchRequest>{{"versions.json", 0}, {"patches/00001/patch.json", 0}, {"launcher.json", 0}}));
}

TEST(FetchList, Failures) {
  FakePatchSource source;

  // Not JSON: NotAList naming the path asked for, with the reader's message.
  source.serve("versions.json", "not json");
  auto r = fetch_versions(source);
  ASSERT_FALSE(r.has_value());
  const auto* not_a_list = std::get_if<LauncherError::NotAList>(&r.error());
  ASSERT_NE(not_a_list, nullptr);
  EXPECT_EQ(not_a_list->path, "versions.json");
  EXPECT_FALSE(not_a_list->message.empty());

  // Missing: the download's own error, unchanged.
  const auto m = fetch_patch_manifest(source, "patches/00003/patch.json");
  ASSERT_FALSE(m.has_value());
  const auto* missing = std::get_if<LauncherError::Missing>(&m.error());
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->path, "patches/00003/patch.json");

  // A body that breaks: Io, not retried.
  source.serve("launcher.json", R"({"builds": []})");
  source.break_after("launcher.json", 4);
  const auto l = fetch_launchers(source, "launcher.json");
  ASSERT_FALSE(l.has_value());
  EXPECT_TRUE(std::holds_alternative<LauncherError::Io>(l.error()));
  EXPECT_EQ(source.requests().size(), 3u);
}

TEST(FetchList, StopsAtTheCap) {
  FakePatchSource source;
  // 65 MiB that are not a list from the first byte on, so the reader fails
  // at once (a 64 MiB parse takes many seconds under the sanitizers); what
  // matters is that reading stops at exactly the cap.
  std::string body(65u << 20, 'x');
  source.serve("versions.json", body);
  const auto r = fetch_versions(source);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(std::holds_alternative<LauncherError::NotAList>(r.error()));
  EXPECT_EQ(source.bytes_delivered("versions.json"), 67'108'864u);
  EXPECT_EQ(list_body_cap, 67'108'864u);
}

// A source whose answers claim to start elsewhere; lists ignore the start.
class OddStartSource : public PatchSource {
 public:
  struct Body : BodyReader {
    std::string text;
    std::size_t at = 0;
    std::expected<std::size_t, IoError> read(std::span<std::byte> buf) override {
      const std::size_t n = std::min(buf.size(), text.size() - at);
      std::memcpy(buf.data(), text.data() + at, n);
      at += n;
      return n;
    }
  };
  Result<Download> download(std::string_view, std::uint64_t) const override {
    auto body = std::make_unique<Body>();
    body->text = R"({"latest": 9, "patches": []})";
    return Download{std::move(body), 17};
  }
};

TEST(FetchList, IgnoresTheStartOffset) {
  const auto r = fetch_versions(OddStartSource{});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->latest, 9u);
}

}  // namespace
}  // namespace orvo::launcher
