// Where a shutdown signal finds the main thread. Blocked waiting (in the
// mail loop's receive or its pause), the shutdown may run at once;
// elsewhere the signal is only noted, and the mail loop takes the note when
// the current work is done, so the shutdown never interrupts a half-done
// change. Safe to call from a signal handler.
#pragma once

// Notes that a shutdown signal came.
void note_shutdown_signal();
bool shutdown_signal_noted();

// The calling thread is about to block: marks it parked and tells whether a
// shutdown signal was noted before (then it should not block).
bool park_begin();
void park_end();
// Whether the calling thread is parked.
bool parked();
