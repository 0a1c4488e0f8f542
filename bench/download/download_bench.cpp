// Downloads from the nginx fixture over https through LoginClient::download,
// beside the curl tool on the same addresses. It measures; it never asserts.
//   orvo-bench-download [big MiB = 256] [small count = 2000]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/test/nginx_server.h"
#include "orvo/test/test_pki.h"

namespace fs = std::filesystem;
using namespace orvo;
using Clock = std::chrono::steady_clock;

namespace {

// Fills the file from a linear congruential sequence started at `seed`, one 1 MiB chunk at a time,
// keeping the top eight bits of the 32-bit state after each step. The last chunk is cut to what
// remains, so a 4096-byte file gets only the first 4096 bytes of the first chunk. Different seeds
// give the small files different content.
void write_pattern(const fs::path& path, std::size_t size, unsigned seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  std::uint32_t x = seed;
  for (std::size_t done = 0; done < size;) {
    for (auto& b : chunk) b = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const std::size_t n = std::min(chunk.size(), size - done);
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

// Reads a body to its end; returns the byte count, or -1 on a failure.
long long drain(launcher::BodyReader& reader) {
  // The buffer is thread_local so the pool threads in run_client never share it, and static so
  // each thread allocates it once rather than once per body.
  static thread_local std::vector<std::byte> buf(65536);
  long long total = 0;
  for (;;) {
    auto n = reader.read(buf);
    // A failed read makes the whole body count as -1, even after bytes were already added to the
    // total.
    if (!n) return -1;
    if (*n == 0) return total;
    total += static_cast<long long>(*n);
  }
}

// Each worker takes the next unclaimed index from the shared counter until the paths run out, so
// every path is downloaded exactly once. Drained byte counts go into `bytes`. The result is the
// wall time from start until every worker has joined. Failed downloads are only counted and
// reported.
double run_client(const launcher::LoginClient& client, const std::vector<std::string>& paths, int threads,
                  std::atomic<long long>& bytes) {
  std::atomic<std::size_t> next{0};
  std::atomic<int> failures{0};
  const auto start = Clock::now();
  {
    // The jthreads join when this vector is destroyed at the end of the block, so the time read
    // below covers every download.
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&] {
        for (std::size_t i; (i = next++) < paths.size();) {
          auto got = client.download(paths[i], 0);
          // A failed download and a failed body read both count as one failure.
          const long long n = got ? drain(*got->body) : -1;
          if (n < 0)
            ++failures;
          else
            bytes += n;
        }
      });
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failures > 0) std::fprintf(stderr, "%d downloads failed\n", failures.load());
  return seconds;
}

// The paths are split round-robin over `threads` curl config files: thread t takes paths t,
// t+threads, and so on, each with /dev/null as its output. One curl process then runs per config,
// in parallel. The config files are written before the clock starts, so only the transfers are
// timed.
double run_curl(const std::string& base, const fs::path& ca, const std::vector<std::string>& paths, int threads,
                const fs::path& dir) {
  std::vector<fs::path> configs;
  for (int t = 0; t < threads; ++t) {
    configs.push_back(dir / ("curl-" + std::to_string(t) + ".cfg"));
    std::ofstream cfg(configs.back());
    for (std::size_t i = static_cast<std::size_t>(t); i < paths.size(); i += static_cast<std::size_t>(threads))
      cfg << "url = \"" << base << paths[i] << "\"\noutput = \"/dev/null\"\n";
  }
  const auto start = Clock::now();
  {
    std::vector<std::jthread> pool;
    for (const auto& cfg : configs)
      pool.emplace_back([&, cfg] {
        const std::string command = "curl -sS --fail --cacert '" + ca.string() + "' -K '" + cfg.string() + "'";
        // With --fail, an HTTP error also gives a non-zero exit. That is reported, but its time
        // still counts.
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "curl failed\n");
      });
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t big_mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const std::size_t small_count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000;
  // The process id in the name keeps runs that overlap from sharing a tree.
  const fs::path dir = fs::temp_directory_path() / ("orvo-bench-download-" + std::to_string(::getpid()));
  fs::create_directories(dir / "root" / "small");
  write_pattern(dir / "root" / "big.bin", big_mib << 20, 1);
  std::vector<std::string> small;
  for (std::size_t i = 0; i < small_count; ++i) {
    small.push_back("small/" + std::to_string(i) + ".bin");
    // Seeds start at 2, so no small file repeats the big file's seed 1.
    write_pattern(dir / "root" / small.back(), 4096, static_cast<unsigned>(i) + 2);
  }
  const auto& pki = orvo::testing::shared_pki();
  // curl reads the CA from this file through --cacert, while the client gets the same PEM
  // directly.
  std::ofstream(dir / "ca.pem") << pki.ca_pem();
  auto nginx = orvo::testing::NginxServer::start(dir / "root", pki);
  if (!nginx) {
    std::fprintf(stderr, "%s\n", nginx.error().c_str());
    return 1;
  }
  const std::string base = (*nginx)->https_base();
  // The patch url is the nginx base, which serves the relative paths, such as big.bin and
  // small/0.bin.
  auto config = config::parse_config("[login]\nservice = \"https://127.0.0.1/\"\n[patch]\nurl = \"" + base + "\"\n");
  if (!config) return 1;
  auto client = launcher::LoginClient::create(*config, pki.ca_pem());
  if (!client) return 1;

  std::printf("%-34s %8s %10s\n", "case", "seconds", "MiB/s|f/s");
  for (const int threads : {1, 4}) {
    std::atomic<long long> bytes{0};
    // With 4 threads the list holds four copies of big.bin, so each thread fetches the whole file
    // once. The rate divides all the bytes moved.
    const std::vector<std::string> big(static_cast<std::size_t>(threads), "big.bin");
    double s = run_client(*client, big, threads, bytes);
    std::printf("launcher big x%d, %d thread(s)    %8.3f %10.1f\n", threads, threads, s,
                static_cast<double>(bytes.load()) / (1 << 20) / s);
    s = run_curl(base, dir / "ca.pem", big, threads, dir);
    std::printf("curl     big x%d, %d process(es)  %8.3f %10.1f\n", threads, threads, s,
                static_cast<double>(big_mib * static_cast<std::size_t>(threads)) / s);
    bytes = 0;
    s = run_client(*client, small, threads, bytes);
    std::printf("launcher %zu small, %d thread(s) %8.3f %10.0f\n", small.size(), threads, s,
                static_cast<double>(small.size()) / s);
    s = run_curl(base, dir / "ca.pem", small, threads, dir);
    std::printf("curl     %zu small, %d process(es) %8.3f %10.0f\n", small.size(), threads, s,
                static_cast<double>(small.size()) / s);
  }
  // The server is released before its root directory is removed.
  nginx->reset();
  fs::remove_all(dir);
  return 0;
}
