#pragma once
// A local development realm: the login service's API, the realm
// configuration, the realm list and a static patch tree over HTTPS on
// 127.0.0.1, and the realm's UDP echo. Used by scripts/demo (through
// orvo-dev-realm) and in-process by end-to-end tests:
//
//   orvo::dev_realm::Options options;
//   options.data = dir;                      // everything lives below it
//   auto realm = orvo::dev_realm::DevRealm::start(options);
//   if (!realm) ... realm.error() is one line of text
//   // --config (*realm)->realm_toml_path() --trust (*realm)->ca_pem_path()
//   (*realm)->stop();                        // or let it go out of scope
//
// It listens on loopback only and keeps only salted password hashes.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orvo::dev_realm {

struct Options {
  // Holds ca.pem, realm.toml, ready.json, accounts.json, outbox/ and patch/.
  // Made when missing. Required.
  std::filesystem::path data;
  std::uint16_t port = 0;      // HTTPS; 0 = a free port
  std::uint16_t udp_port = 0;  // the echo; 0 = a free port
  std::string two_factor_code = "123456";
  // Registration then puts a confirmation link in outbox/ and the account
  // cannot sign in until it is followed.
  bool confirm_email = false;
  // A launcher build offered for linux-x86_64 (copied into the patch tree).
  std::optional<std::filesystem::path> offer_launcher;
  std::chrono::seconds challenge_seconds{300};
};

// The command line of orvo-dev-realm (without the program name). A usage
// error is one line of text; --help sets `help`.
struct CommandLine {
  Options options;
  bool help = false;
};
std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string> args);
// The text --help prints.
std::string usage_text();

class DevRealm {
 public:
  // Reads accounts.json, then in order: a fresh CA and server certificate
  // (ca.pem written; keys in memory only), the patch tree rebuilt,
  // realm.toml written, the servers started, ready.json written last.
  // A failure is one line of text; nothing keeps running.
  static std::expected<std::unique_ptr<DevRealm>, std::string> start(Options options);

  DevRealm(const DevRealm&) = delete;
  DevRealm& operator=(const DevRealm&) = delete;
  ~DevRealm();  // stop()

  // Waits for running requests, stops both servers and removes ready.json.
  // Idempotent.
  void stop();

  std::uint16_t https_port() const;
  std::uint16_t udp_port() const;
  // "https://127.0.0.1:P/"
  std::string base_url() const;

  const std::filesystem::path& data_dir() const;
  std::filesystem::path ca_pem_path() const;      // data/ca.pem
  std::filesystem::path realm_toml_path() const;  // data/realm.toml
  std::filesystem::path ready_path() const;       // data/ready.json
  std::filesystem::path accounts_path() const;    // data/accounts.json
  std::filesystem::path outbox_dir() const;       // data/outbox
  std::filesystem::path patch_dir() const;        // data/patch (served at /patch/)

 private:
  struct Impl;
  explicit DevRealm(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvo::dev_realm
