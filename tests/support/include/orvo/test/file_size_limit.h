#pragma once
// Files this process writes may grow to `limit` bytes while a FileSizeLimit
// lives (RLIMIT_FSIZE; a write past it is EFBIG, SIGXFSZ being ignored
// meanwhile): a write that fails half-way, as on a full disk, even for root,
// without a folder planted where the file goes.

#include <sys/resource.h>

#include <csignal>

namespace orvo::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lowered{limit, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

}  // namespace orvo::testing
