// Signals and the Peer Manager's shutdown.
#pragma once

#include <atomic>

// Number of times the shutdown has been entered.
extern std::atomic<int> shutdown_count;

int set_signals();
// Unregisters the groups, stops every agent, removes the queue, exits with 1.
[[noreturn]] void peer_shutdown();
void peer_on_alarm(int);

// The main thread marks where it blocks waiting (receive, pause): a
// shutdown signal arriving there runs the shutdown at once; elsewhere it is
// noted and taken by the mail loop (peer_shutdown_requested) when the
// current work is done, so the shutdown never interrupts a half-done change.
void peer_wait_begin();
void peer_wait_end();
bool peer_shutdown_requested();
