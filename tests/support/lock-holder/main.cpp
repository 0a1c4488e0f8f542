// orvo-lock-holder FOLDER [PROGRAM [ARGUMENT...]]
// orvo-lock-holder --launcher LAUNCHER
// A second launcher busy in FOLDER, for the tests: makes the folder when it
// is missing and takes its install lock, as an install pass does; starts PROGRAM (from PATH, with this
// program's streams) when one is given, as a launcher starts the game,
// writes "held" on stdout, and keeps the lock until its stdin ends (or until
// it is killed); then exits 0. With --launcher it holds the lock of a
// self-update of LAUNCHER instead, as a second launcher updating itself. A
// lock it cannot take, or a program it cannot start: the reason on stderr,
// exit 1.
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "orvo/launcher/install/folder_lock.h"
#include "orvo/launcher/self_update/self_update.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: orvo-lock-holder FOLDER [PROGRAM [ARGUMENT...]]\n", stderr);
    return 2;
  }
  const bool self_update = std::string_view(argv[1]) == "--launcher";
  if (self_update && argc != 3) {
    std::fputs("usage: orvo-lock-holder --launcher LAUNCHER\n", stderr);
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::error_code made;
  if (!self_update) std::filesystem::create_directories(folder, made);
  auto lock = self_update ? orvo::launcher::take_self_update_lock(argv[2]) : orvo::launcher::FolderLock::take(folder);
  if (!lock) {
    std::fprintf(stderr, "%s\n", orvo::launcher::describe_launcher_error(lock.error()).c_str());
    return 1;
  }
  if (!self_update && argc > 2) {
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
