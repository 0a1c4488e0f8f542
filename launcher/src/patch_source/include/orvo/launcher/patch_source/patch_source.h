#pragma once
// What the installation needs from a patch server: files by path, from an offset.

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/errors/io_error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

namespace orvo::launcher {

// A body being received. A reader belongs to one caller (one thread at a
// time) and keeps alive, through shared_ptr, whatever it needs, so it may
// outlive the source that made it.
struct BodyReader {
  virtual ~BodyReader() = default;
  // Bytes read into buf; 0 = end of body. Never reports EINTR (it retries).
  virtual std::expected<std::size_t, IoError> read(std::span<std::byte> buf) = 0;
};

struct Download {
  std::unique_ptr<BodyReader> body;
  std::uint64_t start;  // offset of the body's first byte in the file (0 when the server sent it whole)
};

// A source of patch-server files. `download` may be called from several
// threads at once.
struct PatchSource {
  virtual ~PatchSource() = default;
  // `path` is relative to the patch base; `offset` asks to resume there
  // (0 for the whole file). The server may answer from 0 instead: `start` says.
  virtual Result<Download> download(std::string_view path, std::uint64_t offset) const = 0;
};

}  // namespace orvo::launcher
