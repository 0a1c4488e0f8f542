#pragma once
// Another process holding an install folder's lock, as a second launcher in
// the middle of an install would: the orvo-lock-holder program, started with
// a pipe on its stdin (it holds the lock until that ends) and one on its
// stdout (where it says it holds it); its stderr is the test's.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvo::testing {

class LockHolder {
 public:
  // Starts the holder on `folder` and waits until it holds the lock (and has
  // started `program`, words looked up on PATH, when one is given: it shares
  // the holder's input, so it runs until that ends too). An error naming its
  // exit status when it ends without (a folder locked already gives 1).
  static std::expected<std::unique_ptr<LockHolder>, std::string> start(const std::filesystem::path& folder,
                                                                       const std::vector<std::string>& program = {});
  // The same holding the lock of a self-update of the launcher file at
  // `launcher`, as a second launcher updating itself.
  static std::expected<std::unique_ptr<LockHolder>, std::string> start_updating(const std::filesystem::path& launcher);

  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  // release().
  ~LockHolder();

  // Ends it with SIGKILL, as a crash ends a launcher, and waits for it. Its
  // input stays open, so a program it started runs on until release().
  void kill();
  // Ends its input, so it lets the lock go and exits (and its program ends);
  // waits for it and gives its exit status (-1 when it did not exit by
  // itself, or was waited for already).
  int release();

  pid_t pid() const { return pid_; }

 private:
  LockHolder(pid_t pid, int input) : pid_(pid), input_(input) {}
  static std::expected<std::unique_ptr<LockHolder>, std::string> run(const std::vector<std::string>& arguments);
  int wait();

  pid_t pid_ = -1;
  int input_ = -1;
};

}  // namespace orvo::testing
