#pragma once
// Test helpers: a verifying HTTPS client for a running realm, JSON posts,
// and small file helpers.
#include <httplib.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "orvo/base/read_file.h"
#include "orvo/dev_realm/dev_realm.h"

namespace orvo::dev_realm::testing {

struct Answer {
  int status = 0;
  std::string body;
  httplib::Headers headers;
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// Trusts only the realm's own ca.pem, so every request also checks that
// the served certificate chains to it and names 127.0.0.1.
class RealmClient {
 public:
  explicit RealmClient(const DevRealm& realm) : client_("127.0.0.1", realm.https_port()) {
    client_.set_ca_cert_path(realm.ca_pem_path().string());
    client_.enable_server_certificate_verification(true);
  }

  Answer post_raw(std::string_view path, std::string_view body) {
    return answer(client_.Post(std::string(path), std::string(body), "application/json"));
  }
  Answer post(std::string_view account_route, const nlohmann::json& body) {
    return post_raw("/api/account/" + std::string(account_route), body.dump());
  }
  Answer get(std::string_view path, const httplib::Headers& headers = {}) {
    return answer(client_.Get(std::string(path), headers));
  }

 private:
  static Answer answer(const httplib::Result& result) {
    if (!result) return Answer{-1, "transport error " + httplib::to_string(result.error()), {}};
    return Answer{result->status, result->body, result->headers};
  }
  httplib::SSLClient client_;
};

inline std::string read_text(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  return bytes ? *bytes : std::string("<unreadable " + path.string() + ">");
}

}  // namespace orvo::dev_realm::testing
