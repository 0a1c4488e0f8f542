#pragma once
// What the installation needs from a patch server: files by path, from an offset.

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/errors/io_error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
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

// A 206's "Content-Range: bytes first-last/total" (total none for "*").
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
};

struct Download {
  std::unique_ptr<BodyReader> body;
  std::uint64_t start;  // offset of the body's first byte in the file (0 when the server sent it whole)
  // What the answer's head said of the body, for the download to judge
  // before it writes a byte; a source that is not HTTP leaves them empty.
  std::optional<std::uint64_t> length = {};  // Content-Length
  std::optional<ByteRange> range = {};       // a 206's Content-Range (then start is its first byte)
  std::string encoding = {};                 // Content-Encoding; empty when none
  bool page = false;                         // Content-Type says HTML: only for the error's words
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
