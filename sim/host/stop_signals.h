// Ctrl-C and SIGTERM as a request to end the run.
//
// The handlers only note the signal and write a byte to a pipe: the run
// checks the note at its host polls, and a wait for control input watches
// the pipe, so that a signal ends the wait as well as a run.
#pragma once

namespace sim {

// Installs the handlers for SIGINT and SIGTERM; once.
void install_stop_signals();

bool stop_requested();

// Readable once a stop signal has arrived; -1 before install_stop_signals.
int stop_signal_fd();

}  // namespace sim
