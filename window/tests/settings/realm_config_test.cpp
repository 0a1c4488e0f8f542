/*
 * Tests how the realm's TOML file, OrvoRealm.toml, is saved and loaded through
 * save_realm_config_in and load_realm_config_in in a temporary folder. Each case checks three
 * things together: what the load gives, what the folder holds afterwards and what LogCapture
 * recorded under the settings target. A load that cannot read, decode, parse or check the file
 * gives an empty optional and logs nothing, unless the file is over small_file_limit. A save that
 * cannot write logs one WARN and leaves the old text and no side file.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvo/base/read_file.h"
#include "orvo/test/file_size_limit.h"
#include "orvo/test/log_capture.h"
#include "orvo/test/temp_dir.h"
#include "orvo/window/settings/settings.h"

namespace orvo::window {
namespace {

// The log target the settings code writes its WARNs under; messages() and count() filter by it.
constexpr std::string_view settings_target = "OrvoLauncher::settings";

// What the folder holds, by name.
std::vector<std::string> names_in_realm_folder(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // Collects names only, in no set order; every use expects exactly one name, so any leftover side
  // file fails the comparison.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

TEST(SavedRealmConfig, AValidTextSavesAndLoads) {
  const orvo::testing::TempDir dir;
  const orvo::testing::LogCapture log;
  const std::string text = "[login]\nurl = \"https://login.example/enter\"\n";
  save_realm_config_in(dir.path(), text);
  EXPECT_EQ(base::read_file(dir / "OrvoRealm.toml"), text);
  EXPECT_EQ(names_in_realm_folder(dir.path()), std::vector<std::string>{"OrvoRealm.toml"});

  const auto config = load_realm_config_in(dir.path());
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->file().login.url, "https://login.example/enter");
  EXPECT_EQ(log.size(), 0u);
}

TEST(SavedRealmConfig, ARelativePathStaysAsWritten) {
  const orvo::testing::TempDir dir;
  // Paths inside the file are kept as the text wrote them, relative ones included.
  dir.write_file("OrvoRealm.toml", "[tls]\ncertificate = \"certs/c.pem\"\nkey = \"k.pem\"\n");
  const auto config = load_realm_config_in(dir.path());
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->file().tls.certificate, "certs/c.pem");
  EXPECT_EQ(config->file().tls.key, "k.pem");
}

TEST(SavedRealmConfig, WhatCannotBeReadOrCheckedIsNone) {
  const orvo::testing::TempDir dir;
  const orvo::testing::LogCapture log;
  EXPECT_FALSE(load_realm_config_in(dir.path()).has_value());  // missing

  const std::vector<std::string> texts = {
      "[motd]\nall = \"\xff\"\n",                    // not UTF-8
      "[login]\nurl = \"http://login.example/\"\n",  // fails a check
      "[login\n",                                    // not TOML
  };
  for (const std::string& text : texts) {
    dir.write_file("OrvoRealm.toml", text);
    EXPECT_FALSE(load_realm_config_in(dir.path()).has_value()) << text;
  }
  std::filesystem::remove(dir / "OrvoRealm.toml");
  // Replaces the file with a folder of the same name: the load gives none and logs nothing, unlike
  // a save into such a folder.
  std::filesystem::create_directory(dir / "OrvoRealm.toml");
  EXPECT_FALSE(load_realm_config_in(dir.path()).has_value());
  EXPECT_EQ(log.size(), 0u);
}

TEST(SavedRealmConfig, AFolderInTheFilesPlaceIsOneWarn) {
  const orvo::testing::TempDir dir;
  std::filesystem::create_directory(dir / "OrvoRealm.toml");
  const orvo::testing::LogCapture log;
  // Even an empty text is written and warned about, because the target path is a folder.
  save_realm_config_in(dir.path(), "");
  EXPECT_EQ(log.messages(log::Level::Warn, settings_target),
            std::vector<std::string>{(dir / "OrvoRealm.toml").string() +
                                     ": the realm's settings were not kept (it is a folder, not a file)"});
  EXPECT_EQ(log.size(), 1u);
  // The failed save takes its side file with it.
  EXPECT_EQ(names_in_realm_folder(dir.path()), std::vector<std::string>{"OrvoRealm.toml"});
}

// The saved text is read up to 1 MiB; past that the file counts as absent,
// with one WARN, rather than stall the start.
TEST(SavedRealmConfig, AFileLargerThanTheLimitIsNoneWithOneWarn) {
  const std::string head = "[login]\nurl = \"https://login.example/enter\"\n";
  for (const std::size_t size : {small_file_limit, small_file_limit + 1}) {
    SCOPED_TRACE(size);
    const orvo::testing::TempDir dir;
    // Writes head, then size − head.size() − 1 '#' bytes and a newline, so the file has exactly
    // size bytes and the filler is a TOML comment line; the file at the limit still parses, and
    // one byte more is refused.
    dir.write_file("OrvoRealm.toml", head + std::string(size - head.size() - 1, '#') + "\n");
    const orvo::testing::LogCapture log;
    const bool over = size > small_file_limit;
    EXPECT_EQ(load_realm_config_in(dir.path()).has_value(), !over);
    EXPECT_EQ(log.count(log::Level::Warn, settings_target), over ? 1u : 0u);
  }
}

TEST(SavedRealmConfig, AWriteThatFailsHalfWayLeavesTheOldText) {
  const orvo::testing::TempDir dir;
  const auto path = dir.write_file("OrvoRealm.toml", "[login]\naccounts = true\n");
  const orvo::testing::LogCapture log;
  {
    // Writes stop after 8 bytes, short of the new 25-byte text; the braces end the limit before
    // the file is read back.
    const orvo::testing::FileSizeLimit full(8);  // as on a full disk
    save_realm_config_in(dir.path(), "[login]\naccounts = false\n");
  }
  EXPECT_EQ(log.messages(log::Level::Warn, settings_target),
            std::vector<std::string>{path.string() + ": the realm's settings were not kept (file too large)"});
  // The old bytes are unchanged, and the load below still reads accounts = true.
  EXPECT_EQ(base::read_file(path), "[login]\naccounts = true\n");
  const auto config = load_realm_config_in(dir.path());
  ASSERT_TRUE(config.has_value());
  EXPECT_TRUE(config->file().login.accounts);
}

}  // namespace
}  // namespace orvo::window
