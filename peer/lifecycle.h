// The Peer Manager's threads and its end: the main thread's mail loop, the
// registration thread, the receiver thread, the signals and the shutdown.
// The other files of the Peer Manager are called from here and never call
// back; start-up only installs the signals.
#pragma once

// SIGCHLD ignored, SIGALRM re-arming the alarm, SIGINT, SIGTERM and SIGHUP
// shutting down; none restarts a blocking call. 0, or -1 after logging.
int set_signals();

// Starts the registration thread (snmp_t_main) detached with a 16 KB
// stack; false after logging when it could not be started.
bool start_registration_thread();
// The registration thread's body: blocks every signal, holds the port,
// starts the receiver thread (ext_receive_loop, which inherits the blocked
// signals), registers the served groups and then sleeps for good.
void *snmp_t_main(void *);

// The mail loop of the main thread; a shutdown ends it. Once a shutdown is
// under way (in another thread) it only waits for the end.
[[noreturn]] void peer_mail_loop();

// Unregisters the groups, stops every agent, removes the queue, exits with 1.
// A shutdown signal runs it at once where the main thread blocks waiting;
// elsewhere the signal is noted and the mail loop runs it when the current
// work is done, so it never interrupts a half-done change.
[[noreturn]] void peer_shutdown();
