#include "panic_hook.h"

#include <cxxabi.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>

#include <fmt/format.h>

#include <QString>
#include <QtGlobal>

#include "error_box.h"
#include "fatal.h"
#include "orvo/log/log.h"
#include "window_failure.h"

namespace orvo::app {
namespace {

// Set while the application starts when Qt looked for its Wayland plugin in
// vain: the one cause the player can act on when no platform starts.
std::atomic<bool> g_wayland_plugin_missing{false};

std::string demangled(const char* name) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                         &std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// The exception that is ending the thread: its what(), else its type.
std::string current_exception_text() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return "std::terminate without an exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
      return "an exception of type " + demangled(type->name());
    }
  }
  return "an exception of unknown type";
}

[[noreturn]] void on_terminate() { fatal(describe_fault(current_exception_text(), "uncaught exception")); }

log::Level level_of(QtMsgType type) {
  switch (type) {
    case QtDebugMsg: return log::Level::Debug;
    case QtInfoMsg: return log::Level::Info;
    case QtWarningMsg: return log::Level::Warn;
    case QtCriticalMsg:
    case QtFatalMsg: return log::Level::Error;
  }
  return log::Level::Error;
}

void pass_on(log::Level level, const QMessageLogContext& context, std::string_view category, const QString& text) {
  const std::string_view target = category == "default" ? std::string_view("qt") : category;
  if (!log::enabled(level, target)) return;
  log::Fields extra;
  if (context.file != nullptr) extra.push_back({"log.file", context.file});
  if (context.line > 0) extra.push_back({"log.line", context.line});
  log::bridge_record(level, target, text.toStdString(), std::move(extra));
}

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const std::string_view category =
      context.category != nullptr && *context.category != '\0' ? context.category : "default";
  const bool making = application_stage() == ApplicationStage::Making;
  if (making && says_wayland_plugin_missing(category, text.toStdString())) g_wayland_plugin_missing = true;
  if (type == QtFatalMsg && making) {
    // Qt ends the application's start this way when no platform could
    // start: the window cannot open, which the player is told in words of
    // the session tried. Qt's own text (it advises reinstalling) is kept
    // for whoever looks closer.
    pass_on(log::Level::Debug, context, category, text);
    fatal(window_failure(platform_failure(session_variables(), g_wayland_plugin_missing)));
  }
  if (type == QtFatalMsg) fatal(describe_fault(text.toStdString(), fmt::format("Qt {}", category)));
  // A platform plugin that cannot reach its display says so as a critical
  // message while the application starts ("Failed to create wl_display"),
  // and Qt then tries the next platform: a step of the start, not the
  // window's failure, whose one ERROR is the fatal message above.
  const log::Level level = making && type == QtCriticalMsg ? log::Level::Warn : level_of(type);
  pass_on(level, context, category, text);
}

std::string thread_name() {
  char name[32] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

}  // namespace

std::string describe_fault(std::string_view message, std::string_view kind) {
  return fmt::format("OrvoLauncher stopped: {} ({} on thread {} \"{}\")", message, kind,
                     static_cast<long>(::syscall(SYS_gettid)), thread_name());
}

void install_panic_hook() {
  std::set_terminate(on_terminate);
  qInstallMessageHandler(on_qt_message);
}

}  // namespace orvo::app
