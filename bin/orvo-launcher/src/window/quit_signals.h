#pragma once
// SIGTERM, SIGINT and SIGHUP (a `kill`, Ctrl-C in the terminal that started
// the launcher, a session that ends without a session manager to close its
// windows) end the window as its close button does: through the
// application's quit, so the folder the player left typed is settled and the
// settings writer flushed before the process ends.

class QCoreApplication;

namespace orvo::app {

// From now on, for the life of the process. The handler only writes the
// signal's number to a pipe, which the application's event loop reads, and
// quits there. Signals that come while the quit is under way change nothing.
// Without a pipe the signals keep their default action (one WARN).
void quit_on_signals(QCoreApplication& app);

}  // namespace orvo::app
