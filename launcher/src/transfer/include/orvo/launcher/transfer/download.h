#pragma once
// Reading bodies from the patch server, and the resumable, verified download
// of one whole file into a side file.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/launcher/patch_source/patch_source.h"
#include "orvo/launcher/transfer/progress.h"
#include "orvo/launcher/transfer/side_file.h"

namespace orvo::launcher {

// Reads and hashes go in chunks of 256 KiB.
inline constexpr std::size_t transfer_chunk = 262'144;

// The calling thread's buffer of transfer_chunk bytes for a download's or a
// hash's reads: made once per thread and never cleared. A buffer made for
// each file cost a 256 KiB memset per file, a twentieth of a small-file
// install's time. Callers on one thread must not nest.
std::span<std::byte> chunk_buffer();

// a + b, or the largest u64 when that overflows. Caps computed from list
// numbers (a delta's size + 1) use it so they never wrap to 0.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// The body's bytes up to its end, or exactly cap bytes when it is longer
// (reading simply stops there; no error). The buffer grows as bytes arrive;
// nothing is reserved from cap. A read failure is returned.
std::expected<std::vector<std::byte>, IoError> read_to_end(BodyReader& body, std::uint64_t cap);

// `body`, its bytes added to `progress.received` as they are read.
std::unique_ptr<BodyReader> counting_received(std::unique_ptr<BodyReader> body, ProgressState& progress);

// Downloads `remote` into `side` and checks that it is `size` bytes with the
// SHA-256 text `sha256` (compared exactly). Returns the bytes this call
// counted: the prefix a resume keeps and the body bytes it received and
// wrote; `progress.done` grows by the prefix at once and by the body as it
// arrives, and on any failure is taken back to its value before the call;
// `progress.received` grows by the body bytes read, and only by them.
// - A side file shorter than size resumes: the download asks for its length
//   and, when the server resumes there, hashes the prefix from disk and
//   appends; a server that sends the whole file starts the side over. A 416
//   to the resume means the side is stale: it is deleted and the file asked
//   for whole, once, in the same call.
// - A side file of exactly size bytes is hashed first: a match returns 0 with
//   no request; a mismatch starts over at 0. A longer side file starts over.
// - Anything at side but a regular file (a planted link, a FIFO) is unlinked,
//   never followed, and the download starts at 0; the side is only ever
//   opened with O_NOFOLLOW and checked to be a regular file.
// - The verified side is closed by close_side with `sync`: with the default
//   (SideSync::Now) it is on disk before this returns, a complete side
//   found matching included; with Later it is only closed (a large one with
//   its write-back started).
// - An answer that cannot be the file is refused before a byte of it is
//   written: a Content-Length that is not the size (or the part's length),
//   a 206 whose Content-Range does not start at the offset asked or does not
//   lie inside a file of this size, a Content-Encoding on a part that would
//   be appended to the side file (a resume: the side then starts over from
//   0, once, in the same call).
// - A 206 that ends before the file's end is appended, and the rest asked
//   for from its end, in the same call (a server that caps its ranges).
// - An answer with a Content-Encoding from byte 0 is written like any other
//   and judged by its size and digest: one that is not the file deletes the
//   side and is Http NotTheFile "sent a compressed (gzip) answer".
// - A resumed download whose digest differs starts over from 0, once.
// Errors: the download's own error unchanged (side untouched); Http(remote)
// of the patch server, kind NotTheFile, for an answer refused above (side
// untouched); Http(remote), kind BrokeOff, when the body breaks or ends early
// (side keeps what arrived); WrongFile(remote) when the body is longer than
// size or the digest differs (side deleted); File(side) when the side cannot
// be looked at through, cleared, created, appended, written or hashed (a
// folder there).
Result<std::uint64_t> download_whole_file(const std::filesystem::path& side, std::string_view remote,
                                          std::uint64_t size, std::string_view sha256, const PatchSource& source,
                                          ProgressState& progress, SideSync sync = SideSync::Now);

// The error of a file's download named after `path` (the install's own
// name for the file) instead of the patch server's path: WrongFile and a
// file's Http error; any other error unchanged.
LauncherError named_after(LauncherError error, std::string_view path);
// Whether the error's text begins with the file it is about (as named_after names it).
bool names_its_file(const LauncherError& error);

}  // namespace orvo::launcher
