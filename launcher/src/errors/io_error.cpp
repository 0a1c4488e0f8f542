#include "orvo/launcher/errors/io_error.h"

#include "orvo/base/utf8.h"

#include <cerrno>

#ifndef _WIN32
#include <netdb.h>
#endif

namespace orvo::launcher {
namespace {

class IoErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "orvo.io"; }
  std::string message(int value) const override {
    switch (static_cast<IoErrc>(value)) {
      case IoErrc::unexpected_eof: return "unexpected end of file";
      case IoErrc::name_lookup_failed: return "failed to lookup address information";
    }
    return "unknown I/O error";
  }
};

// errno values, as POSIX systems report them and as std::errc names them.
IoKind kind_of_errno(int value) {
  switch (value) {
    case ECONNREFUSED: return IoKind::ConnectionRefused;
    case ETIMEDOUT: return IoKind::TimedOut;
    case EACCES:
    case EPERM: return IoKind::PermissionDenied;
#ifdef EDQUOT
    case EDQUOT:
#endif
    case ENOSPC: return IoKind::StorageFull;
    default: return IoKind::Other;
  }
}

#ifdef _WIN32
// Windows system and Windows Sockets codes, told apart here rather than by
// default_error_condition, whose mapping of these codes is not dependable.
IoKind kind_of_windows_code(int value) {
  switch (value) {
    case 5: return IoKind::PermissionDenied;       // ERROR_ACCESS_DENIED
    case 39:                                       // ERROR_HANDLE_DISK_FULL
    case 112: return IoKind::StorageFull;          // ERROR_DISK_FULL
    case 10061: return IoKind::ConnectionRefused;  // WSAECONNREFUSED
    case 10060: return IoKind::TimedOut;           // WSAETIMEDOUT
    default: return IoKind::Other;
  }
}
#endif

IoKind kind_of_system_code(int value) {
#ifdef _WIN32
  return kind_of_windows_code(value);
#else
  return kind_of_errno(value);
#endif
}

}  // namespace

const std::error_category& io_error_category() noexcept {
  static const IoErrorCategory category;
  return category;
}

std::error_code make_error_code(IoErrc e) noexcept { return {static_cast<int>(e), io_error_category()}; }

IoError io_error_from_errno(int raw) {
  const std::error_code code(raw, std::system_category());
  return IoError{code, base::repair_utf8(code.message()), raw, nullptr};
}

IoError io_error_from_code(std::error_code code) {
  std::optional<int> raw;
  if (code.category() == std::system_category()) raw = code.value();
  return IoError{code, base::repair_utf8(code.message()), raw, nullptr};
}

IoError io_error_with_text(std::error_code code, std::string text) {
  return IoError{code, std::move(text), std::nullopt, nullptr};
}

IoError unexpected_eof_error() { return io_error_from_code(make_error_code(IoErrc::unexpected_eof)); }

IoError name_lookup_error(int gai_code) {
#ifdef _WIN32
  const std::string detail = std::error_code(gai_code, std::system_category()).message();
  std::optional<int> raw = gai_code;
#else
  const std::string detail = ::gai_strerror(gai_code);
  std::optional<int> raw;  // getaddrinfo's codes are not errno values
#endif
  const std::error_code code = make_error_code(IoErrc::name_lookup_failed);
  return IoError{code, base::repair_utf8(code.message() + ": " + detail), raw, nullptr};
}

std::shared_ptr<const Cause> as_cause(const IoError& error) {
  return std::make_shared<const Cause>(Cause{base::repair_utf8(error.text), error.cause});
}

IoKind io_kind(const IoError& error) {
  const auto& category = error.code.category();
  if (category == io_error_category()) {
    return error.code.value() == static_cast<int>(IoErrc::unexpected_eof) ? IoKind::UnexpectedEof : IoKind::Other;
  }
  if (category == std::generic_category()) return kind_of_errno(error.code.value());
  if (category == std::system_category()) return kind_of_system_code(error.code.value());
  if (error.raw_os_error) return kind_of_system_code(*error.raw_os_error);
  return IoKind::Other;
}

#ifdef _WIN32
namespace {
// UTF-16 to UTF-8 by hand: an unpaired surrogate becomes U+FFFD, where the
// library's own conversion would throw.
std::string utf16_to_utf8_lossy(std::wstring_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto unit = static_cast<char32_t>(in[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < in.size()) {
      const auto low = static_cast<char32_t>(in[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        base::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    base::append_utf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? char32_t{0xFFFD} : unit);
  }
  return out;
}
}  // namespace

std::string path_text(const std::filesystem::path& path) { return utf16_to_utf8_lossy(path.native()); }
#else
std::string path_text(const std::filesystem::path& path) { return base::repair_utf8(path.native()); }
#endif

}  // namespace orvo::launcher
