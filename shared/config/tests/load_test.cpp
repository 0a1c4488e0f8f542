/*
 * Tests how load_config_file and parse_config treat file paths and read errors. When a file is
 * loaded through a path with a folder, its relative tls.certificate, tls.key and patch.release are
 * joined onto that folder, absolute ones are kept and unset ones stay unset. A bare file name, or
 * text given to parse_config, keeps paths as written. A read failure comes back as a Read error
 * holding the path and a std::error_code. A syntax error equals the one parse_config gives for the
 * same text.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "orvo/config/valid_config.h"
#include "orvo/test/temp_dir.h"

namespace orvo::config {
namespace {

// Three relative paths, one of them inside a subfolder, show that the join keeps inner folders.
constexpr std::string_view with_paths =
    "[tls]\ncertificate = \"certs/c.pem\"\nkey = \"k.pem\"\n[patch]\nrelease = \"rel\"\n";

// Runs the test body in another working folder and always goes back.
class WorkingFolder {
 public:
  // The working folder belongs to the whole process, so the constructor saves it before changing
  // it. The destructor restores it and ignores any error, so it cannot throw. Copying is deleted
  // so that only one object restores the folder.
  explicit WorkingFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

TEST(LoadConfigFile, JoinsPathsOntoTheFilesFolder) {
  const orvo::testing::TempDir dir;
  const auto path = dir.write_file("dir/x.toml", with_paths);
  const auto config = load_config_file(path);
  ASSERT_TRUE(config.has_value()) << describe_config_error(config.error());
  const auto folder = (dir / "dir").string();
  EXPECT_EQ(config->file().tls.certificate, folder + "/certs/c.pem");
  EXPECT_EQ(config->file().tls.key, folder + "/k.pem");
  EXPECT_EQ(config->file().patch.release, folder + "/rel");
}

TEST(LoadConfigFile, AnAbsolutePathStaysAndAnUnsetOneStaysUnset) {
  const orvo::testing::TempDir dir;
  const auto path = dir.write_file("x.toml", "[tls]\ncertificate = \"/etc/c.pem\"\nkey = \"k.pem\"\n");
  const auto config = load_config_file(path);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->file().tls.certificate, "/etc/c.pem");
  EXPECT_EQ(config->file().tls.key, (dir / "k.pem").string());
  // patch.release is absent from the file, yet its default "patch/release" is still joined onto
  // the folder. Certificate and key have no default, so in plain.toml they stay empty.
  EXPECT_EQ(config->file().patch.release, (dir / "patch/release").string());

  const auto plain = load_config_file(dir.write_file("plain.toml", ""));
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->file().tls.certificate.has_value());
  EXPECT_FALSE(plain->file().tls.key.has_value());
}

TEST(LoadConfigFile, ABareFileNameKeepsPathsRelativeToTheWorkingFolder) {
  const orvo::testing::TempDir dir;
  dir.write_file("x.toml", with_paths);
  const WorkingFolder here(dir.path());
  // The folder of "x.toml" is empty, so joining leaves each path relative to the working folder
  // set above.
  const auto config = load_config_file("x.toml");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->file().tls.certificate, "certs/c.pem");
  EXPECT_EQ(config->file().tls.key, "k.pem");
  EXPECT_EQ(config->file().patch.release, "rel");
}

TEST(LoadConfigFile, ATextKeepsItsPathsAsWritten) {
  const auto config = parse_config(with_paths);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->file().tls.certificate, "certs/c.pem");
  EXPECT_EQ(config->file().patch.release, "rel");
}

TEST(LoadConfigFile, WhatCannotBeReadAsTextIsRead) {
  const orvo::testing::TempDir dir;
  const auto fifo = dir / "fifo.toml";
  // mkfifo makes a named pipe, which is neither a regular file nor a folder. Its mode 0600 limits
  // it to the owner.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    std::filesystem::path path;
    std::errc error;
    std::string_view message;
  };
  const Row rows[] = {
      {dir / "missing.toml", std::errc::no_such_file_or_directory, "No such file or directory"},
      {dir.path(), std::errc::is_a_directory, "Is a directory"},
      {fifo, std::errc::invalid_argument, "Invalid argument"},  // and no hang
      {dir.write_file("latin1.toml", "[motd]\nall = \"\xff\"\n"), std::errc::illegal_byte_sequence,
       "Invalid or incomplete multibyte or wide character"},
  };
  for (const auto& row : rows) {
    const auto config = load_config_file(row.path);
    ASSERT_FALSE(config.has_value()) << row.path;
    const auto source = std::make_error_code(row.error);
    EXPECT_EQ(config.error(), ConfigError(Read{row.path, source}));
    EXPECT_EQ(config_error_source(config.error()), source);
    // The description is the path, ": " and the system's text for each errc.
    EXPECT_EQ(describe_config_error(config.error()), row.path.string() + ": " + std::string(row.message));
  }
}

TEST(LoadConfigFile, ASyntaxErrorDoesNotNameTheFile) {
  const orvo::testing::TempDir dir;
  const std::string text = "[login]\nurl = 5\n";
  const auto path = dir.write_file("broken.toml", text);
  const auto loaded = load_config_file(path);
  ASSERT_FALSE(loaded.has_value());
  ASSERT_TRUE(std::holds_alternative<Syntax>(loaded.error()));
  // The description must not contain the loaded file's path.
  EXPECT_EQ(describe_config_error(loaded.error()).find(path.string()), std::string::npos);
  EXPECT_EQ(loaded.error(), parse_config(text).error());
}

TEST(ParseConfig, ANonUtf8TextIsASyntaxErrorWithAValidUtf8Frame) {
  const auto config = parse_config("[motd]\nall = \"\xff\"\n");
  ASSERT_FALSE(config.has_value());
  ASSERT_TRUE(std::holds_alternative<Syntax>(config.error()));
  const std::string text = describe_config_error(config.error());
  EXPECT_NE(text.find("Encountered invalid utf-8 sequence"), std::string::npos) << text;
  EXPECT_EQ(text.find('\xff'), std::string::npos);
}

}  // namespace
}  // namespace orvo::config
