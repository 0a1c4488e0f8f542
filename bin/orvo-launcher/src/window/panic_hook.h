#pragma once
// The window mode's handler of internal faults: an exception that leaves any
// thread, and Qt's fatal messages (a platform that cannot start included),
// end in fatal("OrvoLauncher stopped: ..."). Qt's other messages become log
// events. No signal handlers: nothing there could safely log or show a box.

#include <string>
#include <string_view>

namespace orvo::app {

// std::set_terminate and qInstallMessageHandler; window mode only, before
// the QApplication is made.
void install_panic_hook();

// "OrvoLauncher stopped: {message} ({kind} on thread {tid} "{name}")" for
// the calling thread.
std::string describe_fault(std::string_view message, std::string_view kind);

}  // namespace orvo::app
