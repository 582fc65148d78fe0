// Start-up of the Peer Manager.
#pragma once

// The SNMP application name, the log prefix, the MIB table and do_init: 0,
// or -1 after logging.
int peer_init(int argc, char **argv);
// The umask, the priority, the trapemail commands, the queue, the signals
// and the working directory: 0, or -1 after logging.
int do_init();
