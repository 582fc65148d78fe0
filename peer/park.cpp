/*
 * Keeps one shutdown note for the process, never cleared, and a parked mark for each thread.
 */
#include "peer/park.h"

#include <csignal>

namespace {

volatile sig_atomic_t shutdown_noted = 0;
thread_local volatile sig_atomic_t parked_here = 0;

}  // namespace

void note_shutdown_signal() { shutdown_noted = 1; }

bool shutdown_signal_noted() { return shutdown_noted != 0; }

bool park_begin() {
    // Set before the note is read: a signal between the two finds the thread parked.
    parked_here = 1;
    return shutdown_noted != 0;
}

void park_end() { parked_here = 0; }

bool parked() { return parked_here != 0; }
