#pragma once
// The realm configuration as plain values. Every default lives here, as a
// default member initialiser, so that a missing table, a table with no keys
// and a table whose keys are all left out read alike.
//
// Nothing here can be printed: a Realm holds its secret, so neither Realm,
// File nor anything holding them gets an operator<< or a fmt formatter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::config {

// Defaults of the two game-client web pages; each must pass the web address
// rule and fit its room in the game client (40 and 30 characters).
inline constexpr std::string_view default_error_page = "http://orvo.example/report";
inline constexpr std::string_view default_failure_page = "http://orvo.example/";

struct Login {
  std::string realm_list = "http://127.0.0.1:8080/realms";
  std::string url = "https://127.0.0.1:8444/login";
  std::string service = "https://127.0.0.1:8443/";
  bool accounts = false;
  bool registration = true;
  bool behind_tls_proxy = false;
  bool development_characters = true;
  bool tutorial = true;
  bool confirmed_email = true;
  bool staff_two_factor = true;

  friend bool operator==(const Login&, const Login&) = default;
};

struct Web {
  std::optional<std::string> realm_status;
  std::string error_page{default_error_page};
  std::string failure_page{default_failure_page};

  friend bool operator==(const Web&, const Web&) = default;
};

enum class TlsVersion : std::uint8_t {
  v1_2,  // "1.2", the default
  v1_3,  // "1.3"
};

// The exact text a TlsVersion is written as: "1.2" or "1.3".
constexpr std::string_view tls_version_text(TlsVersion version) { return version == TlsVersion::v1_3 ? "1.3" : "1.2"; }

struct Tls {
  TlsVersion min_version = TlsVersion::v1_2;
  bool public_roots = false;
  std::optional<std::string> certificate;  // path, UTF-8
  std::optional<std::string> key;          // path, UTF-8

  friend bool operator==(const Tls&, const Tls&) = default;
};

struct Patch {
  std::string release = "patch/release";  // path, UTF-8
  std::optional<std::string> url;
  std::uint64_t delta_limit = 134217728;  // 128 MiB
  std::vector<std::string> skip = {
      "VAZavo/Logs/", "Binaries/charactercache/", "Binaries/dynamiccharactercache/", "*.log", "*.dmp",
  };
  std::vector<std::string> once = {
      "VAZavo/Config/VXPersonalOptions.ini",
      "VAZavo/Config/VXUserInput.ini",
      "VAZavo/Config/VXgui.ini",
  };
  std::uint64_t drain_minutes = 10;  // not Release::drain_minutes

  friend bool operator==(const Patch&, const Patch&) = default;
};

struct Town {
  bool open_districts = true;

  friend bool operator==(const Town&, const Town&) = default;
};

struct Worship {
  bool enabled = true;

  friend bool operator==(const Worship&, const Worship&) = default;
};

struct World {
  bool distance_rates = true;
  std::uint32_t full_rate_metres = 15;
  std::uint32_t slowest_update_ms = 1000;

  friend bool operator==(const World&, const World&) = default;
};

struct Release {
  std::uint64_t drain_minutes = 10;  // not Patch::drain_minutes

  friend bool operator==(const Release&, const Release&) = default;
};

struct Lobby {
  bool enabled = true;
  std::optional<std::string> address;  // host:port

  friend bool operator==(const Lobby&, const Lobby&) = default;
};

struct Motd {
  std::string all;

  friend bool operator==(const Motd&, const Motd&) = default;
};

// One game realm. `id` and `name` are required when reading and have no
// default of their own (value-initialised only, so nothing is indeterminate).
struct Realm {
  std::int32_t id{};
  std::string name;
  std::optional<std::string> secret;  // never shown, logged or sent
  std::optional<std::string> region;
  std::optional<std::string> region_name;
  std::optional<std::string> motd;

  friend bool operator==(const Realm&, const Realm&) = default;
};

// The document's root table, fields in declaration order.
struct File {
  Login login;
  Web web;
  Tls tls;
  Patch patch;
  Town town;
  Worship worship;
  World world;
  Release release;
  Lobby lobby;
  Motd motd;
  std::vector<Realm> realm;  // as written, possibly empty

  friend bool operator==(const File&, const File&) = default;
};

// The list that stands in for an empty realm list: one realm, id 1,
// named "Veskaran", with no optional value set.
std::vector<Realm> default_realms();

}  // namespace orvo::config
