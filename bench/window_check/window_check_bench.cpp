// Wall time of the periodic check's realm pings and of one whole check.
//
//   orvo-bench-window-check pings N answering|silent   ping_all_realms over N loopback echoes
//   orvo-bench-window-check check N                    one check_job: the fake login service
//                                                      over TLS, N answering echoes
//
// Each run prints one line; run.sh runs them one process at a time.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "orvo/test/fake_login_service.h"
#include "orvo/test/temp_dir.h"
#include "orvo/test/test_pki.h"
#include "orvo/test/udp_echo.h"
#include "orvo/window/core/check.h"

namespace {

using namespace orvo;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Exits the whole process with status 1 if any echo fails to start, so callers always get exactly
// `count` echoes.
std::vector<std::unique_ptr<orvo::testing::UdpEcho>> start_echoes(int count, bool answering) {
  std::vector<std::unique_ptr<orvo::testing::UdpEcho>> echoes;
  for (int i = 0; i < count; ++i) {
    echoes.push_back(orvo::testing::UdpEcho::start(answering ? orvo::testing::echo_all() : orvo::testing::silent()));
    if (!echoes.back()) {
      std::fprintf(stderr, "no loopback echo could be started\n");
      std::exit(1);
    }
  }
  return echoes;
}

// Listing i gets id i+1, the name "Realm i+1" and echoes[i]'s address, so each realm pings its own
// echo.
std::vector<proto::Listing> listings_of(const std::vector<std::unique_ptr<orvo::testing::UdpEcho>>& echoes) {
  std::vector<proto::Listing> listings;
  for (std::size_t i = 0; i < echoes.size(); ++i) {
    proto::Listing listing;
    listing.id = static_cast<std::int32_t>(i + 1);
    listing.name = fmt::format("Realm {}", i + 1);
    listing.ping = echoes[i]->address();
    listings.push_back(std::move(listing));
  }
  return listings;
}

// The echoes and listings are built before the clock starts, so only ping_all_realms is timed. A
// round trip with a value counts as answered. With silent echoes, the time shows how long the call
// waits for answers that never come.
int pings(int count, bool answering) {
  const auto echoes = start_echoes(count, answering);
  const auto listings = listings_of(echoes);
  const auto start = Clock::now();
  const auto round_trips = window::ping_all_realms(listings);
  const double took = ms_since(start);
  std::size_t answered = 0;
  for (const auto& trip : round_trips) answered += trip ? 1 : 0;
  std::printf("pings %d %s: %.1f ms, %zu answered\n", count, answering ? "answering" : "silent", took, answered);
  return 0;
}

// The comma goes in only once the array holds more than "[", so it separates entries. Each ping
// value dereferences the optional that listings_of set.
std::string realms_json(const std::vector<proto::Listing>& listings) {
  std::string out = "[";
  for (const auto& listing : listings) {
    if (out.size() > 1) out += ",";
    out += fmt::format(R"({{"id": {}, "name": "{}", "status": "online", "population": 1, "ping": "{}"}})", listing.id,
                       listing.name, *listing.ping);
  }
  return out + "]";
}

// Starts the fake login service over TLS with the shared test PKI. Three routes are served: the
// launcher config, which points realm_list at the fake; a realm list of `count` answering echoes;
// and a versions list. Then check_job runs once in a temporary folder.
int check(int count) {
  auto fake = orvo::testing::FakeLoginService::start(&orvo::testing::shared_pki());
  if (!fake) {
    std::fprintf(stderr, "fake login service: %s\n", fake.error().c_str());
    return 1;
  }
  const std::string base = (*fake)->base();
  const auto echoes = start_echoes(count, true);
  (*fake)->on("GET", "/launcher.toml",
              orvo::testing::FakeLoginService::reply(200, "[login]\nservice = \"" + base + "\"\nrealm_list = \"" +
                                                              base + "list/realms\"\n[tls]\npublic_roots = false\n"));
  (*fake)->on("GET", "/list/realms.json",
              orvo::testing::FakeLoginService::reply(200, realms_json(listings_of(echoes))));
  (*fake)->on("GET", "/patch/versions.json",
              orvo::testing::FakeLoginService::reply(200, R"({"latest": 4, "patches": []})"));
  orvo::testing::TempDir dir;
  // Creates the file that request.setup.launcher_file names below, so it exists when the check
  // runs.
  dir.write_file("OrvoLauncher", "the running launcher");
  window::CheckRequest request;
  request.folder = dir / "Orvo";
  request.setup.settings_folder = dir.path();
  request.setup.service_address = base;
  request.setup.trust_pem = orvo::testing::shared_pki().ca_pem();
  request.setup.launcher_file = dir / "OrvoLauncher";
  // Only check_job is timed; the server, echoes and folder are set up before.
  const auto start = Clock::now();
  const auto result = window::check_job(request);
  const double took = ms_since(start);
  const auto* done = std::get_if<window::CheckDone>(&result.outcome);
  // The check counts as whole only if the outcome is CheckDone and holds both a realm list and a
  // versions list. Any other outcome fails the run with status 1.
  const bool whole = done != nullptr && done->realm_list && done->versions;
  std::printf("check, %d realms: %.1f ms (%s; login \"%s\", realm manager \"%s\")\n", count, took,
              whole ? "complete" : "FAILED", result.login_status.text.c_str(),
              result.realm_manager_status.text.c_str());
  return whole ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // Any third word other than "answering" means silent echoes. atoi gives 0 for a count that is
  // not a number, so that run starts no echoes.
  if (args.size() == 3 && args[0] == "pings") {
    return pings(std::atoi(argv[2]), args[2] == "answering");
  }
  if (args.size() == 2 && args[0] == "check") return check(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: orvo-bench-window-check pings N answering|silent | check N\n");
  return 2;
}
