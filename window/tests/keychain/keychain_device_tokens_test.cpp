#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvo/base/read_file.h"
#include "orvo/test/log_capture.h"
#include "orvo/test/temp_dir.h"
#include "orvo/window/keychain/keychain_device_tokens.h"
#include "orvo/window/settings/settings.h"

namespace orvo::window {
namespace {

constexpr std::string_view target = "OrvoLauncher::settings";

// The one adapter of this process, as in the program.
KeychainDeviceTokens& keychain() {
  static auto* tokens = new KeychainDeviceTokens(std::chrono::seconds(5));
  return *tokens;
}

// Looks the token up on a thread of its own, as a job does. A load is also
// the barrier for everything posted before it: the jobs run in call order.
std::optional<std::string> load_in_job(std::string_view account) {
  std::optional<std::string> token;
  std::jthread([&] { token = keychain().load_device_token(account); }).join();
  return token;
}

std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What secret-tool, which knows nothing of QtKeychain, prints for the entry.
std::string secret_tool(std::string_view action, std::string_view account) {
  const std::string command =
      "secret-tool " + std::string(action) + " server OrvoLauncher user " + shell_quoted(account) + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string secret_tool_lookup(std::string_view account) { return secret_tool("lookup", account); }

// These write to the session's keyring: only inside tests/support/with-keyring,
// whose HOME and runtime folder are two folders of one scratch folder.
class Keychain : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(home != nullptr && runtime != nullptr &&
                std::filesystem::path(home).parent_path() == std::filesystem::path(runtime).parent_path())
        << "run these through tests/support/with-keyring";
  }
  orvo::testing::LogCapture log;
};

TEST_F(Keychain, AStoredTokenLoadsAndSecretToolFindsIt) {
  keychain().store_device_token("alice", "t1");
  EXPECT_EQ(load_in_job("alice"), "t1");
  EXPECT_EQ(secret_tool_lookup("alice"), "t1");
  const std::string entry = secret_tool("search --all", "alice");
  EXPECT_NE(entry.find("label = OrvoLauncher\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("attribute.type = plaintext"), std::string::npos) << entry;
  EXPECT_EQ(log.size(), 0u);
}

TEST_F(Keychain, TheSecondStoreWins) {
  keychain().store_device_token("bob", "t1");
  keychain().store_device_token("bob", "t2");
  EXPECT_EQ(load_in_job("bob"), "t2");
  EXPECT_EQ(secret_tool_lookup("bob"), "t2");
}

TEST_F(Keychain, AForgottenTokenIsGone) {
  keychain().store_device_token("carol", "t1");
  keychain().forget_device_token("carol");
  EXPECT_EQ(load_in_job("carol"), std::nullopt);
  EXPECT_EQ(secret_tool_lookup("carol"), "");
  EXPECT_EQ(log.size(), 0u);
}

TEST_F(Keychain, AMissingEntryIsNoneAndForgettingItIsNoEvent) {
  keychain().forget_device_token("nobody");
  EXPECT_EQ(load_in_job("nobody"), std::nullopt);
  EXPECT_EQ(log.size(), 0u);
}

TEST_F(Keychain, NonAsciiAccountsAndTokensKeepTheirText) {
  keychain().store_device_token("Zo\u00eb \u6771", "t3 with \u00e9");
  EXPECT_EQ(load_in_job("Zo\u00eb \u6771"), "t3 with \u00e9");
  EXPECT_EQ(secret_tool_lookup("Zo\u00eb \u6771"), "t3 with \u00e9");
  EXPECT_EQ(load_in_job("Zoe \u6771"), std::nullopt);
}

// Jobs asked for from many short-lived threads at once all run on the one
// keychain thread; each gets its own answer.
TEST_F(Keychain, LoadsFromManyThreadsAtOnceEachGetTheirAnswer) {
  constexpr int count = 8;
  for (int i = 0; i < count; ++i) {
    keychain().store_device_token("many" + std::to_string(i), "token" + std::to_string(i));
  }
  std::vector<std::optional<std::string>> answers(count);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&answers, i] {
        answers[static_cast<std::size_t>(i)] = keychain().load_device_token("many" + std::to_string(i));
      });
    }
  }
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(answers[static_cast<std::size_t>(i)], "token" + std::to_string(i));
  }
  // And writes still finish afterwards.
  keychain().store_device_token("many0", "again");
  EXPECT_EQ(load_in_job("many0"), "again");
}

TEST_F(Keychain, ALoadOnTheMainThreadGivesNoneAtOnceWithOneWarn) {
  keychain().store_device_token("dave", "t1");
  EXPECT_EQ(keychain().load_device_token("dave"), std::nullopt);
  EXPECT_EQ(log.count(log::Level::Warn, target), 1u);
  EXPECT_EQ(load_in_job("dave"), "t1");
}

TEST_F(Keychain, ADevicesMapMovesIntoTheStoreAndOutOfTheFile) {
  const orvo::testing::TempDir dir;
  dir.write_file("OrvoLauncher.json", R"({"account":"erin","devices":{"erin":"secret-e","frank":"secret-f"}})");
  EXPECT_EQ(Settings::load_in(dir.path(), keychain()), (Settings{"erin", "", std::nullopt}));
  EXPECT_EQ(load_in_job("erin"), "secret-e");
  EXPECT_EQ(load_in_job("frank"), "secret-f");
  const auto bytes = base::read_file(dir / "OrvoLauncher.json");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->find("secret"), std::string::npos);
  EXPECT_EQ(log.size(), 0u);
}

// Run with DBUS_SESSION_BUS_ADDRESS at a socket that does not exist and no
// DISPLAY (the orvo_window_keychain_tests/NoStore entry).
class NoStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "a display lets GLib start a bus";
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus != nullptr && std::string_view(bus).ends_with("/no-bus"))
        << "run through the orvo_window_keychain_tests/NoStore CTest entry";
  }
  orvo::testing::LogCapture log;
};

TEST_F(NoStore, ALoadIsNoneWithoutAnEvent) {
  EXPECT_EQ(load_in_job("alice"), std::nullopt);
  EXPECT_EQ(log.size(), 0u);
}

TEST_F(NoStore, StoreAndForgetEachGiveOneWarnNamingTheAccount) {
  keychain().store_device_token("alice", "secret-a");
  keychain().forget_device_token("alice");
  EXPECT_EQ(load_in_job("alice"), std::nullopt);  // after both answered
  EXPECT_EQ(log.messages(log::Level::Warn, target),
            (std::vector<std::string>{"alice: the trusted-device token was not kept",
                                      "alice: the trusted-device token was not forgotten"}));
  for (const orvo::testing::CapturedEvent& event : log.events()) {
    EXPECT_FALSE(event.fields.at("error").empty());
    EXPECT_EQ(event.fields.at("error").find("secret-a"), std::string::npos);
  }
}

// Run inside the wrapper with QT_NO_GLIB=1 (the orvo_window_keychain_tests/NoGlib
// entry): libsecret could never answer, so there is no store.
class NoGlib : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::getenv("QT_NO_GLIB") != nullptr)
        << "run through the orvo_window_keychain_tests/NoGlib CTest entry";
  }
  orvo::testing::LogCapture log;
};

TEST_F(NoGlib, AStoreGivesItsWarnAtOnceAndALoadIsNone) {
  keychain().store_device_token("alice", "t1");
  EXPECT_EQ(log.messages(log::Level::Warn, target),
            std::vector<std::string>{"alice: the trusted-device token was not kept"});
  EXPECT_EQ(load_in_job("alice"), std::nullopt);
  EXPECT_EQ(secret_tool_lookup("alice"), "");
}

}  // namespace
}  // namespace orvo::window
