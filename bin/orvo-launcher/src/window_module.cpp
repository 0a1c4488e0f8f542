#include "window_module.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "orvo/app/fatal_record/fatal_record.h"
#include "orvo/app/mode/module_entry.h"
#include "orvo/base/side_file.h"

// From window_module_bytes.S.
extern "C" const unsigned char orvo_window_module_start[];
extern "C" const unsigned char orvo_window_module_end[];

namespace orvo::app {
namespace {

[[noreturn]] void cannot_load(std::string_view cause) {
  record_fatal(fmt::format("OrvoLauncher could not load its window:\n\n{}", cause));
  std::fflush(nullptr);
  std::_Exit(1);
}

std::string system_failure(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

// Once the module is in its in-memory file, the program's own copy is not
// read again: its pages leave this process's memory. They are read-only
// pages of the program's file, so the kernel drops them and would read them
// back from the file if they were ever touched. Only whole pages inside the
// copy go; a failure only leaves them in place.
void let_the_copy_go(std::span<const unsigned char> copy) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(copy.data());
  const std::uintptr_t begin = (first + page - 1) / page * page;
  const std::uintptr_t end = (first + copy.size()) / page * page;
  if (end <= begin) return;
  // The same pages through the copy's own pointer, not a pointer made from a number.
  auto* pages = const_cast<unsigned char*>(copy.data()) + (begin - first);
  ::madvise(pages, end - begin, MADV_DONTNEED);
}

// The module's bytes in an anonymous file (closed on exec: the game never
// gets it); its descriptor.
int module_file() {
  const int fd = ::memfd_create("OrvoLauncher-window", MFD_CLOEXEC);
  if (fd < 0) cannot_load(system_failure("no in-memory file for the window module"));
  const std::span copy(orvo_window_module_start, orvo_window_module_end);
  if (auto written = base::write_all(fd, std::as_bytes(copy)); !written)
    cannot_load(fmt::format("the window module could not be written: {}", written.error().message()));
  let_the_copy_go(copy);
  return fd;
}

// The name the module is loaded by. By this process's number, not
// /proc/self: a debugger or a profiler in another process reads the module's
// symbols through the same name. Where /proc belongs to another process
// namespace that number names another process: then /proc/self.
std::string module_path(int fd) {
  std::string path = fmt::format("/proc/{}/fd/{}", ::getpid(), fd);
  struct stat named {};
  struct stat held {};
  if (::stat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino)
    return path;
  return fmt::format("/proc/self/fd/{}", fd);
}

}  // namespace

void run_window_module(int argc, char** argv, const WindowStart& start) {
  const int fd = module_file();
  const std::string path = module_path(fd);
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    cannot_load(why != nullptr ? why : "the window module could not be loaded");
  }
  // The descriptor stays open: the module's name is this path, through
  // which a sanitizer's report or a debugger reads its symbols.
  void* entry = ::dlsym(module, window_entry_name);
  if (entry == nullptr) cannot_load(fmt::format("the window module has no entry {}", window_entry_name));
  reinterpret_cast<WindowEntry*>(entry)(argc, argv, &start);
  cannot_load("the window module's entry returned");
}

}  // namespace orvo::app
