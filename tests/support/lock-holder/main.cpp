// orvo-lock-holder FOLDER [PROGRAM [ARGUMENT...]]
// A second launcher busy in FOLDER, for the tests: makes the folder when it
// is missing and takes its install lock, as an install pass does; starts PROGRAM (from PATH, with this
// program's streams) when one is given, as a launcher starts the game,
// writes "held" on stdout, and keeps the lock until its stdin ends (or until
// it is killed); then exits 0. A lock it cannot take, or a program it cannot
// start: the reason on stderr, exit 1.
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "orvo/launcher/install/install_lock.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: orvo-lock-holder FOLDER [PROGRAM [ARGUMENT...]]\n", stderr);
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  auto lock = orvo::launcher::InstallLock::take(folder);
  if (!lock) {
    std::fprintf(stderr, "%s\n", orvo::launcher::describe_launcher_error(lock.error()).c_str());
    return 1;
  }
  if (argc > 2) {
    pid_t child = -1;
    if (const int err = ::posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ); err != 0) {
      std::fprintf(stderr, "%s: cannot be started (errno %d)\n", argv[2], err);
      return 1;
    }
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  char byte = 0;
  for (;;) {
    const ssize_t n = ::read(0, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  return 0;
}
