#pragma once
// The launcher's one I/O error value: files, folders, processes, sockets and
// body streams all report failures with it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace orvo::launcher {

// One link of a chain of causes. Shared immutably, so an error that holds a
// chain copies cheaply and may cross threads.
struct Cause {
  std::string text;
  std::shared_ptr<const Cause> next;
};

struct IoError {
  std::error_code code;
  std::string text;                 // shown as is in every error text
  std::optional<int> raw_os_error;  // the operating system's own code, when one was given
  std::shared_ptr<const Cause> cause;
  // A network stream's: the proxy it came through (HOST:PORT, never its user
  // or password), empty when it came direct. A stream that broke there may
  // have broken at the proxy, so the text must not blame the server alone.
  std::string proxy = {};
};

// Failures the program detects itself that have no std::errc value.
enum class IoErrc {
  unexpected_eof = 1,      // "unexpected end of file"
  name_lookup_failed = 2,  // "failed to lookup address information"
};
const std::error_category& io_error_category() noexcept;
std::error_code make_error_code(IoErrc e) noexcept;

// From an errno value (or, on Windows, a system error code): the raw code is
// kept, the text is the code's message.
IoError io_error_from_errno(int raw);
// From an error code: the text is its message; a system-category code also
// keeps its value as the raw code.
IoError io_error_from_code(std::error_code code);
// An error with a text of its own (for instance "body data reading stalled"
// with std::errc::timed_out).
IoError io_error_with_text(std::error_code code, std::string text);
// The end of a stream came before the bytes it promised.
IoError unexpected_eof_error();

// A failed getaddrinfo (its return value): the text is "failed to lookup
// address information: " and gai_strerror's text, the wording by which
// is_dns_failure knows a failed look-up.
IoError name_lookup_error(int gai_code);

// The I/O error as the first link of a cause chain: its text, then its own cause.
std::shared_ptr<const Cause> as_cause(const IoError& error);

// The classes of I/O failure that the sentences for users tell apart.
enum class IoKind {
  ConnectionRefused,
  TimedOut,
  PermissionDenied,
  StorageFull,
  UnexpectedEof,
  Other,
};

// The one place where operating-system codes become kinds.
IoKind io_kind(const IoError& error);

// A path as text: its characters with the platform's separators; what cannot
// be shown as Unicode becomes U+FFFD. Always valid UTF-8.
std::string path_text(const std::filesystem::path& path);

}  // namespace orvo::launcher

template <>
struct std::is_error_code_enum<orvo::launcher::IoErrc> : std::true_type {};
