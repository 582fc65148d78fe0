// Process-wide state of the Peer Manager.
#pragma once

// The Peer Manager's process id: the `from` of its set requests and the
// mailbox their answers come to.
extern int my_pid;
// Toggled by C_DEBUG.
extern int debug_flag;

int peer_init(int argc, char **argv);
int do_init();
