#pragma once
// A patch server in memory for the installation tests: serves bytes per
// path and misbehaves on request, recording every download call.
//
// Thread-safe: download() may be called from several threads at once, and
// the test may configure and inspect it from another thread meanwhile.
// Readers keep the shared state alive, so they may outlive the source.
//
// Per path it can:
//   - serve bytes, honouring Range (start = offset; an offset at or past the
//     end answers Refused 416, as a static server does) or ignoring it (start 0);
//   - break: the next m bodies fail with an IoError after k body bytes;
//   - end short: bodies end after k body bytes;
//   - send extra bytes after the file;
//   - answer an error instead (Missing, Http, Refused, ...).
// A path that was never served answers Missing with that path.
//
// Holding: while held, every download() call records its request and then
// blocks until release() (the destructor releases too). in_flight() counts
// the calls that have entered download() and whose body reader is not yet
// destroyed (a call that answered an error leaves at once); peak_in_flight()
// the most seen at once. wait_for_requests(n) blocks until n calls have
// been recorded, so tests need no sleeps.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/launcher/patch_source/patch_source.h"

namespace orvo::testing {

struct PatchRequest {
  std::string path;
  std::uint64_t offset = 0;

  friend bool operator==(const PatchRequest&, const PatchRequest&) = default;
};

class FakePatchSource : public launcher::PatchSource {
 public:
  FakePatchSource();
  FakePatchSource(const FakePatchSource&) = delete;
  FakePatchSource& operator=(const FakePatchSource&) = delete;
  ~FakePatchSource() override;  // releases held calls

  // Serves bytes at path, honouring Range; replaces any earlier behaviour.
  void serve(std::string_view path, std::string_view bytes);
  // Ranged requests at path get the whole file, start 0.
  void ignore_range(std::string_view path);
  // The next `calls` bodies of path fail with `error` after k body bytes.
  void break_after(std::string_view path, std::uint64_t k, int calls = 1,
                   launcher::IoError error = launcher::io_error_from_errno(104 /* ECONNRESET */));
  // Every body of path ends (cleanly) after k body bytes.
  void end_after(std::string_view path, std::uint64_t k);
  // Every body of path sends these bytes after the file's end.
  void send_extra(std::string_view path, std::string_view extra);
  // download(path, ...) answers this error (Missing, Http, Refused, ...).
  void answer(std::string_view path, launcher::LauncherError error);

  // Blocks every later download() call until release().
  void hold();
  // Lets held and later calls go on.
  void release();
  // Waits until at least n calls have been recorded.
  void wait_for_requests(std::size_t n) const;

  // Every call, in the order they came.
  std::vector<PatchRequest> requests() const;
  // Body bytes handed to readers: for one path, and for all.
  std::uint64_t bytes_delivered(std::string_view path) const;
  std::uint64_t bytes_delivered() const;
  int in_flight() const;
  int peak_in_flight() const;

  launcher::Result<launcher::Download> download(std::string_view path, std::uint64_t offset) const override;

  struct State;  // shared with the readers

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvo::testing
