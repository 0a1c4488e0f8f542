#include "orvo/launcher/errors/io_error.h"

#include "orvo/base/utf8.h"

#include <cerrno>

#include <netdb.h>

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
  const std::string detail = ::gai_strerror(gai_code);
  std::optional<int> raw;  // getaddrinfo's codes are not errno values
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
  if (category == std::generic_category() || category == std::system_category()) {
    return kind_of_errno(error.code.value());
  }
  if (error.raw_os_error) return kind_of_errno(*error.raw_os_error);
  return IoKind::Other;
}

std::string path_text(const std::filesystem::path& path) { return base::repair_utf8(path.native()); }

}  // namespace orvo::launcher
