/*
 * Tests the UDP ping: the probe layout, the median of round trips, and the conversion of time left
 * into a receive timeout. It then runs ping and collect_pings against a local UdpEcho peer that
 * records each datagram and answers as a script says. After a run, `sync()` must succeed before
 * `received()` is read. The tests cover which replies count as answers, wrap-around of probe
 * numbers, zero and negative timeouts, a signal during the receive, IPv6, concurrent pings,
 * unusable addresses, and ownership of the socket descriptor.
 */
#include "orvo/proto/ping.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "orvo/test/udp_echo.h"

namespace orvo::proto {
namespace {

using namespace std::chrono_literals;
using orvo::testing::Datagram;
using orvo::testing::UdpEcho;
using orvo::testing::UdpEchoScript;

// Long enough that an answered probe is never late, even on a loaded machine;
// the tests that use it never wait for it to pass.
constexpr auto answered_timeout = 10s;
// For probes that are meant to go unanswered: short, so the test ends soon.
constexpr auto unanswered_timeout = 150ms;

// Reads bytes 8 to 15, the part after the marker, as a little-endian number: bytes 8, 7, …, 1 give
// 0x0102030405060708. `at` throws if the datagram is shorter.
std::uint64_t probe_number(const Datagram& datagram) {
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    number |= static_cast<std::uint64_t>(datagram.at(8 + i)) << (8 * i);
  }
  return number;
}

// Checks that each datagram is a whole probe with the "ORVOPING" marker before taking its number.
std::vector<std::uint64_t> probe_numbers(const std::vector<Datagram>& datagrams) {
  std::vector<std::uint64_t> numbers;
  for (const Datagram& datagram : datagrams) {
    EXPECT_EQ(datagram.size(), probe_size);
    EXPECT_EQ(std::string(datagram.begin(), datagram.begin() + 8), "ORVOPING");
    numbers.push_back(probe_number(datagram));
  }
  return numbers;
}

Datagram bytes_of(const Probe& probe) { return Datagram(probe.begin(), probe.end()); }

// Answers each datagram with `junk(datagram)` first and then, unless
// `echo` is false, with the datagram itself.
UdpEchoScript junk_first(std::function<Datagram(const Datagram&)> junk, bool echo = true) {
  // The datagram index is not used, so every datagram gets the same treatment.
  return [junk = std::move(junk), echo](std::size_t, std::span<const unsigned char> bytes) {
    const Datagram datagram(bytes.begin(), bytes.end());
    std::vector<Datagram> replies{junk(datagram)};
    if (echo) {
      replies.push_back(datagram);
    }
    return replies;
  };
}

// Pads with 'x' bytes, so the result still begins with the whole probe.
Datagram extended(Datagram datagram, std::size_t size) {
  datagram.resize(size, 'x');
  return datagram;
}

std::unique_ptr<UdpEcho> start_echo(UdpEchoScript script = orvo::testing::echo_all()) {
  auto echo = UdpEcho::start(std::move(script));
  EXPECT_NE(echo, nullptr);
  return echo;
}

TEST(PingHelpers, ProbeIsTheMarkerThenTheNumberLittleEndian) {
  const Probe probe = make_probe(0x0102030405060708ULL);
  const Probe expected{'O', 'R', 'V', 'O', 'P', 'I', 'N', 'G', 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(probe, expected);
}

// The median is the element at index count / 2 after sorting. {10, 30} gives index 1, 30ms. Four
// values sorted to 10, 20, 30, 40 give index 2, 30ms. No values give nullopt.
TEST(PingHelpers, MedianIsTheElementAtHalfTheCount) {
  EXPECT_EQ(median_round_trip({30ms, 10ms, 20ms}), 20ms);
  EXPECT_EQ(median_round_trip({10ms, 30ms}), 30ms);
  EXPECT_EQ(median_round_trip({7ms}), 7ms);
  EXPECT_EQ(median_round_trip({40ms, 10ms, 30ms, 20ms}), 30ms);
  EXPECT_EQ(median_round_trip({}), std::nullopt);
}

// Time left is rounded up to whole microseconds, with a floor of 1µs. 1001ns becomes 2µs.
// 999'999'999ns rounds up to 1'000'000µs and carries into 1s 0µs. Zero and negative durations
// become 1µs.
TEST(PingHelpers, ReadTimeOutRoundsUpAndIsNeverZero) {
  const std::vector<std::pair<std::chrono::nanoseconds, std::pair<long, long>>> cases{
      {1ns, {0, 1}},         {999ns, {0, 1}},         {1000ns, {0, 1}}, {1001ns, {0, 2}},
      {1500ms, {1, 500000}}, {999'999'999ns, {1, 0}}, {0ns, {0, 1}},    {-5ns, {0, 1}},
  };
  for (const auto& [left, expected] : cases) {
    const timeval value = receive_timeout_value(left);
    EXPECT_EQ(value.tv_sec, expected.first) << left.count();
    EXPECT_EQ(value.tv_usec, expected.second) << left.count();
  }
}

// Three probes are numbered base, base + 1 and base + 2.
TEST(PingAnswers, EchoedProbesGiveADurationAndAreNumberedFromTheBase) {
  const auto echo = start_echo();
  EXPECT_TRUE(ping(echo->address(), 1000, 3, answered_timeout).has_value());
  ASSERT_TRUE(echo->sync());
  EXPECT_EQ(probe_numbers(echo->received()), (std::vector<std::uint64_t>{1000, 1001, 1002}));
}

// Adding 1 to the largest u64 gives 0.
TEST(PingAnswers, ProbeNumbersWrapAroundAtTheTop) {
  const auto echo = start_echo();
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  EXPECT_TRUE(ping(echo->address(), top, 2, answered_timeout).has_value());
  ASSERT_TRUE(echo->sync());
  EXPECT_EQ(probe_numbers(echo->received()), (std::vector<std::uint64_t>{top, 0}));
}

// In each case the reply before the real echo is too short, carries the next number, or is longer
// but begins with the probe. Each is skipped, and the echo that follows still counts.
TEST(PingAnswers, AnAnswerAfterJunkStillCounts) {
  const std::vector<std::pair<const char*, std::function<Datagram(const Datagram&)>>> junk{
      {"15 bytes", [](const Datagram& d) { return Datagram(d.begin(), d.begin() + 15); }},
      {"another probe", [](const Datagram& d) { return bytes_of(make_probe(probe_number(d) + 1)); }},
      {"100 bytes beginning with the probe", [](const Datagram& d) { return extended(d, 100); }},
  };
  for (const auto& [name, make_junk] : junk) {
    const auto echo = start_echo(junk_first(make_junk));
    EXPECT_TRUE(ping(echo->address(), 5, 1, answered_timeout).has_value()) << name;
  }
}

// With no real echo, neither a longer datagram nor a probe with the previous number is taken as an
// answer, so ping gives nullopt.
TEST(PingAnswers, OnlyAnExactCopyOfTheProbeIsAnAnswer) {
  const std::vector<std::pair<const char*, std::function<Datagram(const Datagram&)>>> junk{
      {"17 bytes", [](const Datagram& d) { return extended(d, 17); }},
      {"100 bytes", [](const Datagram& d) { return extended(d, 100); }},
      {"another probe", [](const Datagram& d) { return bytes_of(make_probe(probe_number(d) - 1)); }},
  };
  for (const auto& [name, make_junk] : junk) {
    const auto echo = start_echo(junk_first(make_junk, false));
    EXPECT_EQ(ping(echo->address(), 5, 1, unanswered_timeout), std::nullopt) << name;
  }
}

// Both probes are still sent even though the first is never answered.
TEST(PingAnswers, SilentPeerGivesNone) {
  const auto echo = start_echo(orvo::testing::silent());
  EXPECT_EQ(ping(echo->address(), 1, 2, unanswered_timeout), std::nullopt);
  ASSERT_TRUE(echo->sync());
  EXPECT_EQ(echo->received().size(), 2U);
}

// The script's index counts datagrams as the peer receives them. Probe 77 waits out its 1s with no
// answer. Probe 78 then receives 77's held echo, drops it, and takes its own. Probe 79 is echoed
// at once, which makes two answers.
TEST(PingAnswers, LateEchoOfAnEarlierProbeIsNotTaken) {
  // Probe 0's echo is held back and sent just before probe 1's, so probe 1
  // sees it first and must drop it.
  auto held = std::make_shared<Datagram>();
  const auto echo = start_echo([held](std::size_t index, std::span<const unsigned char> bytes) {
    Datagram datagram(bytes.begin(), bytes.end());
    if (index == 0) {
      *held = std::move(datagram);
      return std::vector<Datagram>{};
    }
    if (index == 1) {
      return std::vector<Datagram>{*held, datagram};
    }
    return std::vector<Datagram>{datagram};
  });
  auto socket = UdpSocket::connect_to(echo->address());
  ASSERT_TRUE(socket.has_value());
  EXPECT_EQ(collect_pings(*socket, 77, 1s, 3).size(), 2U);
  ASSERT_TRUE(echo->sync());
  EXPECT_EQ(probe_numbers(echo->received()), (std::vector<std::uint64_t>{77, 78, 79}));
}

// With no probes sent, there are no round trips, and the median of none is nullopt.
TEST(PingAnswers, CountZeroSendsNothing) {
  const auto echo = start_echo();
  EXPECT_EQ(ping(echo->address(), 1, 0, answered_timeout), std::nullopt);
  ASSERT_TRUE(echo->sync());
  EXPECT_TRUE(echo->received().empty());
}

// Every probe is still sent, and none is given time to be answered.
TEST(PingAnswers, TimeOutZeroSendsEveryProbeAndWaitsForNone) {
  const auto echo = start_echo();
  EXPECT_EQ(ping(echo->address(), 1, 3, 0ns), std::nullopt);
  ASSERT_TRUE(echo->sync());
  EXPECT_EQ(probe_numbers(echo->received()), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(PingAnswers, ANegativeTimeOutSendsTheProbeAndWaitsForNone) {
  const auto echo = start_echo();
  EXPECT_EQ(ping(echo->address(), 1, 1, -1s), std::nullopt);
  // Even the smallest representable duration only skips the wait; the probe is still sent.
  EXPECT_EQ(ping(echo->address(), 2, 1, std::chrono::nanoseconds::min()), std::nullopt);
  ASSERT_TRUE(echo->sync());
  EXPECT_EQ(probe_numbers(echo->received()), (std::vector<std::uint64_t>{1, 2}));
}

void ignore_signal(int) {}

// Whether the thread is blocked in a receive right now (the number of the
// system call it waits in, from /proc).
bool is_blocked_in_receive(pid_t thread) {
  std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  file >> number;
  return number == SYS_recvfrom;
}

// Waits (bounded) until `thread` blocks in a receive, so that a signal sent
// then interrupts that receive.
void wait_until_receiving(pid_t thread) {
  // Polls every 1ms for at most 2000 tries, about two seconds, and then lets the caller go on
  // either way.
  for (int i = 0; i < 2000 && !is_blocked_in_receive(thread); ++i) {
    std::this_thread::sleep_for(1ms);
  }
}

// The handler does nothing, so the signal's only effect is to cut the receive short. The previous
// action is put back at the end.
TEST(PingAnswers, ASignalDuringTheWaitIsRetried) {
  struct sigaction action {};
  action.sa_handler = ignore_signal;
  action.sa_flags = SA_RESTART;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  // The same thread is named twice: by pthread_t for pthread_kill and by kernel thread id for the
  // /proc lookup.
  const pthread_t pinging = pthread_self();
  const pid_t pinging_id = gettid();
  // The peer interrupts the pinging thread's receive before it answers: the
  // receive cut short by the signal must be retried, not taken as a failure.
  const auto echo = start_echo([&](std::size_t, std::span<const unsigned char> bytes) {
    wait_until_receiving(pinging_id);
    pthread_kill(pinging, SIGUSR1);
    return std::vector<Datagram>{Datagram(bytes.begin(), bytes.end())};
  });
  auto socket = UdpSocket::connect_to(echo->address());
  ASSERT_TRUE(socket.has_value());
  EXPECT_EQ(collect_pings(*socket, 1, answered_timeout, 5).size(), 5U);
  sigaction(SIGUSR1, &previous, nullptr);
}

TEST(PingAnswers, IPv6LoopbackInBrackets) {
  // Skipped rather than failed where the loopback IPv6 address cannot be bound.
  const auto echo = UdpEcho::start(orvo::testing::echo_all(), UdpEcho::Family::Ipv6);
  if (!echo) {
    GTEST_SKIP() << "[::1] cannot be bound here";
  }
  EXPECT_EQ(echo->address().substr(0, 6), "[::1]:");
  EXPECT_TRUE(ping(echo->address(), 1, 1, answered_timeout).has_value());
}

// Bases 0, 100, …, 700 with three probes each keep every thread's probe numbers apart.
TEST(PingAnswers, EightPingsAtOnceAllAnswer) {
  const auto echo = start_echo();
  std::array<std::optional<std::chrono::nanoseconds>, 8> results{};
  {
    // The jthreads join when this block ends, so every result is written before the loop below
    // reads it.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
      threads.emplace_back([&, i] { results[i] = ping(echo->address(), i * 100, 3, answered_timeout); });
    }
  }
  for (const auto& result : results) {
    EXPECT_TRUE(result.has_value());
  }
}

// A loopback UDP port that nothing listens on: bound once, then closed.
std::uint16_t closed_udp_port() {
  // Binding to port 0 lets the system choose a free port, getsockname reads it back, and closing
  // leaves nothing bound there.
  const int descriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), size), 0);
  EXPECT_EQ(::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(descriptor);
  return ntohs(address.sin_port);
}

TEST(PingFailures, ClosedPortGivesNone) {
  EXPECT_EQ(ping("127.0.0.1:" + std::to_string(closed_udp_port()), 1, 2, unanswered_timeout), std::nullopt);
}

TEST(PingFailures, UnusableAddressesGiveNone) {
  // The addresses have no port, port 0, a port above 65535, a space, a sign, a non-numeric port,
  // an empty host, unbalanced or empty brackets, or an IPv6 address without brackets. There are
  // also an empty string and a host name that is not resolved. Each must be refused by connect_to
  // and by ping alike.
  for (const std::string_view address :
       {"127.0.0.1", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1: 80", "127.0.0.1:-1", "host:notaport", ":80", "[::1",
        "[]:80", "[::1:80", "::1]:80", "", "host.invalid:9"}) {
    EXPECT_FALSE(UdpSocket::connect_to(address).has_value()) << address;
    EXPECT_EQ(ping(address, 1, 1, unanswered_timeout), std::nullopt) << address;
  }
}

TEST(PingSocket, IsNotInheritedAndIsClosedWithItsOwner) {
  const auto echo = start_echo();
  std::optional<UdpSocket> socket = UdpSocket::connect_to(echo->address());
  ASSERT_TRUE(socket.has_value());
  const int descriptor = socket->native_handle();
  ASSERT_GE(descriptor, 0);
  // FD_CLOEXEC set means a child started with exec does not inherit the socket.
  EXPECT_NE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);

  // Moving hands over the descriptor and leaves the source holding -1, so destroying the source
  // with reset() leaves the descriptor open. Only the last owner's destruction closes it, after
  // which fcntl fails.
  UdpSocket moved = std::move(*socket);
  EXPECT_EQ(socket->native_handle(), -1);
  EXPECT_EQ(moved.native_handle(), descriptor);
  socket.reset();
  EXPECT_NE(::fcntl(descriptor, F_GETFD), -1);
  { const UdpSocket gone = std::move(moved); }
  EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
}

}  // namespace
}  // namespace orvo::proto
