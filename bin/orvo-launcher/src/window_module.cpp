#include "window_module.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "orvo/base/side_file.h"
#include "window/fatal_record.h"
#include "window/module_entry.h"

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

// The module's bytes in an anonymous file (closed on exec: the game never
// gets it); its descriptor.
int module_file() {
  const int fd = ::memfd_create("OrvoLauncher-window", MFD_CLOEXEC);
  if (fd < 0) cannot_load(system_failure("no in-memory file for the window module"));
  const auto bytes = std::as_bytes(std::span(orvo_window_module_start, orvo_window_module_end));
  if (auto written = base::write_all(fd, bytes); !written)
    cannot_load(fmt::format("the window module could not be written: {}", written.error().message()));
  return fd;
}

}  // namespace

void run_window_module(int argc, char** argv, const WindowStart& start) {
  const int fd = module_file();
  const std::string path = fmt::format("/proc/self/fd/{}", fd);
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    cannot_load(why != nullptr ? why : "the window module could not be loaded");
  }
  // The descriptor stays open: the module's name is this path, through
  // which a sanitizer's report or a debugger in this process reads its
  // symbols.
  void* entry = ::dlsym(module, kWindowEntryName);
  if (entry == nullptr) cannot_load(fmt::format("the window module has no entry {}", kWindowEntryName));
  reinterpret_cast<WindowEntry*>(entry)(argc, argv, &start);
  cannot_load("the window module's entry returned");
}

}  // namespace orvo::app
