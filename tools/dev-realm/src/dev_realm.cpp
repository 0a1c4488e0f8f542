/*
 * Assembles the development realm. start makes the data folder and the certificates, binds the
 * HTTPS server and the UDP echo, opens the account service, and writes ca.pem, the patch tree and
 * realm.toml. It then installs the routes, runs the server on its own thread, and writes
 * ready.json once the server is running. Impl owns every part, and an early failure returns an
 * error while Impl's destructor frees what was made. Impl::stop tears everything down once,
 * whether called by stop() or by the destructor.
 */
#include "orvo/dev_realm/dev_realm.h"

#include "orvo/dev_realm/log_targets.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "files.h"
#include "orvo/config/launcher_toml.h"
#include "orvo/config/valid_config.h"
#include "orvo/log/log.h"
#include "orvo/test/test_pki.h"
#include "patch_tree.h"
#include "service.h"
#include "udp_echo.h"

namespace orvo::dev_realm {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Set in routes as httplib's payload limit: 64 * 1024 = 65536 bytes per request body.
constexpr std::size_t body_limit = std::size_t{64} * 1024;
constexpr const char* json_type = "application/json";

std::string refusal_body(std::string_view error) {
  Json body;
  body["error"] = error;
  // Invalid UTF-8 in the error text is replaced instead of making dump throw.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string realms_json(std::uint16_t udp_port) {
  Json dev;
  dev["id"] = 1;
  dev["name"] = "Orvo Dev";
  dev["status"] = "online";
  dev["population"] = 1;
  // The first realm pings the echo's bound UDP port; the maintenance realm has a null ping.
  dev["ping"] = "127.0.0.1:" + std::to_string(udp_port);
  dev["region"] = "local";
  dev["region_name"] = "This computer";
  Json maintenance;
  maintenance["id"] = 2;
  maintenance["name"] = "Orvo Dev Maintenance";
  maintenance["status"] = "maintenance";
  maintenance["population"] = 0;
  maintenance["ping"] = nullptr;
  maintenance["region"] = "local";
  maintenance["region_name"] = "This computer";
  return Json::array({dev, maintenance}).dump(2) + "\n";
}

// The clients' subset for this realm, rendered and read back by the same
// rules the launcher applies.
std::expected<std::string, std::string> realm_toml(std::uint16_t port) {
  const std::string base = "https://127.0.0.1:" + std::to_string(port);
  config::File file;
  file.login.url = base + "/login";
  file.login.service = base + "/api/";
  file.login.realm_list = base + "/realms";
  file.tls.public_roots = false;
  file.patch.url = base + "/patch/";
  auto valid = config::check_config(std::move(file));
  if (!valid)
    return std::unexpected("the realm configuration is refused: " + config::describe_config_error(valid.error()));
  std::string text = config::render_launcher_toml(*valid);
  // The rendered text is read back by the launcher's own parser, so a rendering the launcher would
  // refuse fails start instead of reaching clients.
  if (auto again = config::parse_config(text); !again)
    return std::unexpected("the rendered realm configuration is refused: " +
                           config::describe_config_error(again.error()));
  return text;
}

std::expected<void, std::string> make_data_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(io_failure("cannot make the data folder", dir, ec.value()));
  // Catches a path that exists but is not a folder, in case create_directories did not already
  // report it.
  if (!fs::is_directory(dir, ec)) return std::unexpected("the data folder " + dir.string() + " is not a folder");
  return {};
}

}  // namespace

struct DevRealm::Impl {
  Options options;
  std::optional<orvo::testing::TestPki> pki;
  std::unique_ptr<Service> service;
  std::unique_ptr<httplib::SSLServer> server;
  std::unique_ptr<RealmEcho> echo;
  std::jthread listener;
  std::uint16_t https_port = 0;
  std::string toml;
  std::mutex stop_mutex;
  // Set under stop_mutex by the first stop, so later calls, including the destructor's, do
  // nothing.
  bool stopped = false;

  fs::path path(std::string_view name) const { return options.data / name; }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(https_port) + "/"; }

  std::expected<void, std::string> bind() {
    // The certificate and key come from the in-memory PKI, so pki must be set before bind runs.
    server = std::make_unique<httplib::SSLServer>(pki->server_cert(), pki->server_key());
    if (!server->is_valid()) return std::unexpected("cannot set up TLS for the realm");
    // Only SO_REUSEADDR: httplib's default adds SO_REUSEPORT, which would let
    // a second realm share a taken port and split the requests between them.
    server->set_socket_options([](int fd) {
      const int yes = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (options.port == 0) {
      // Returns the port the system chose; zero or a negative value means binding failed.
      const int port = server->bind_to_any_port("127.0.0.1");
      if (port <= 0) return std::unexpected("cannot listen on 127.0.0.1");
      https_port = static_cast<std::uint16_t>(port);
    } else {
      if (!server->bind_to_port("127.0.0.1", options.port))
        return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(options.port) +
                               ": the port is taken or not allowed");
      https_port = options.port;
    }
    return {};
  }

  void routes() {
    auto& s = *server;
    s.set_payload_max_length(body_limit);
    s.set_logger([](const httplib::Request& request, const httplib::Response& response) {
      ORVO_INFO(dev_realm_target, "{} {} {}", request.method, request.path, response.status);
    });
    s.set_exception_handler([](const httplib::Request&, httplib::Response& response, const std::exception_ptr&) {
      response.status = 500;
      response.set_content(refusal_body("the realm failed to answer"), json_type);
    });
    // Each route is a string literal, so the pointer the handler captures stays valid. Service
    // picks its action from that route text.
    for (const char* route : {"session", "session/code", "register", "reset", "reset/confirm", "standing"}) {
      s.Post(std::string("/api/account/") + route,
             [this, route](const httplib::Request& request, httplib::Response& response) {
               const Reply reply = service->post(route, request.body);
               response.status = reply.status;
               // An empty reply body sends only the status, with no content type.
               if (!reply.body.empty()) response.set_content(reply.body, json_type);
             });
    }
    s.Get("/api/account/confirm", [this](const httplib::Request& request, httplib::Response& response) {
      const Reply reply = service->confirm(request.get_param_value("token"));
      response.status = reply.status;
      response.set_content(reply.body, json_type);
    });
    s.Get("/api/launcher.toml", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(toml, "application/toml");
    });
    s.Get("/realms.json", [this](const httplib::Request&, httplib::Response& response) {
      // Rebuilt on each request from the echo's actual port.
      response.set_content(realms_json(echo->port()), json_type);
    });
    // httplib serves files of the patch folder under /patch/.
    s.set_mount_point("/patch", path("patch").string());
  }

  std::expected<void, std::string> write_ready() const {
    Json ready;
    ready["https_port"] = https_port;
    ready["udp_port"] = echo->port();
    ready["pid"] = static_cast<long long>(::getpid());
    // Written through a side file, so a reader polling for ready.json sees either both ports or no
    // file.
    return write_file_atomic(path("ready.json"), ready.dump() + "\n");
  }

  void stop() {
    std::lock_guard lock(stop_mutex);
    if (stopped) return;
    stopped = true;
    if (server) server->stop();
    // The listener is joined after server->stop, so listen_after_bind has returned before the echo
    // is stopped. ready.json is removed last.
    if (listener.joinable()) listener.join();
    if (echo) echo->stop();
    std::error_code ec;
    fs::remove(path("ready.json"), ec);
  }
};

std::expected<std::unique_ptr<DevRealm>, std::string> DevRealm::start(Options options) {
  if (options.data.empty()) return std::unexpected("the data folder is required (--data DIR)");
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  const auto& o = impl->options;
  if (auto ok = make_data_dir(o.data); !ok) return std::unexpected(ok.error());
  // A stale ready.json from a killed run must not announce this one early.
  std::error_code ec;
  fs::remove(impl->path("ready.json"), ec);

  ServiceSettings settings;
  settings.accounts = impl->path("accounts.json");
  settings.outbox = impl->path("outbox");
  settings.two_factor_code = o.two_factor_code;
  settings.confirm_email = o.confirm_email;
  settings.challenge_seconds = o.challenge_seconds;

  // Valid from an hour ago to 30 days ahead; the keys never touch the disk.
  orvo::testing::TestPki::Options pki_options;
  // 24 * 30 + 1 = 721 hours, which covers the hour before now plus 30 days.
  pki_options.validity = std::chrono::hours(24 * 30 + 1);
  auto pki = orvo::testing::TestPki::make(pki_options);
  if (!pki) return std::unexpected("cannot make the realm's certificates: " + pki.error());
  impl->pki.emplace(std::move(*pki));
  if (auto ok = impl->bind(); !ok) return std::unexpected(ok.error());
  auto echo = RealmEcho::start(o.udp_port);
  if (!echo) return std::unexpected(echo.error());
  impl->echo = std::move(*echo);
  // The base URL needs the bound HTTPS port, so the settings are finished only after bind.
  settings.base_url = impl->base_url();
  auto service = Service::open(std::move(settings));
  if (!service) return std::unexpected(service.error());
  impl->service = std::move(*service);

  if (auto ok = write_file_atomic(impl->path("ca.pem"), impl->pki->ca_pem()); !ok) return std::unexpected(ok.error());
  if (auto ok = build_patch_tree(impl->path("patch"), o.offer_launcher); !ok) return std::unexpected(ok.error());
  auto toml = realm_toml(impl->https_port);
  if (!toml) return std::unexpected(toml.error());
  impl->toml = std::move(*toml);
  if (auto ok = write_file_atomic(impl->path("realm.toml"), impl->toml); !ok) return std::unexpected(ok.error());

  impl->routes();
  // listen_after_bind blocks until the server stops, so it runs on its own thread. The raw pointer
  // stays valid because Impl keeps the server until after stop joins this thread.
  impl->listener = std::jthread([server = impl->server.get()] { server->listen_after_bind(); });
  // stop() only reaches a server that is already running; without this
  // wait a quick start-then-stop would leave the listener running forever.
  while (!impl->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (auto ok = impl->write_ready(); !ok) {
    // The server is already listening here, so it is stopped and joined before the error returns
    // and Impl is dropped.
    impl->stop();
    return std::unexpected(ok.error());
  }
  ORVO_INFO(dev_realm_target, "the realm is ready at {} (echo on 127.0.0.1:{}, data in {})", impl->base_url(),
            impl->echo->port(), o.data.string());
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<DevRealm>(new DevRealm(std::move(impl)));
}

DevRealm::DevRealm(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DevRealm::~DevRealm() { stop(); }
void DevRealm::stop() { impl_->stop(); }

std::uint16_t DevRealm::https_port() const { return impl_->https_port; }
// Read from the echo rather than from options, so a requested port of 0 reports the port actually
// bound.
std::uint16_t DevRealm::udp_port() const { return impl_->echo->port(); }
std::string DevRealm::base_url() const { return impl_->base_url(); }
const fs::path& DevRealm::data_dir() const { return impl_->options.data; }
fs::path DevRealm::ca_pem_path() const { return impl_->path("ca.pem"); }
fs::path DevRealm::realm_toml_path() const { return impl_->path("realm.toml"); }
fs::path DevRealm::ready_path() const { return impl_->path("ready.json"); }
fs::path DevRealm::accounts_path() const { return impl_->path("accounts.json"); }
fs::path DevRealm::outbox_dir() const { return impl_->path("outbox"); }
fs::path DevRealm::patch_dir() const { return impl_->path("patch"); }

}  // namespace orvo::dev_realm
