// Mail that the mail loop hands on: traps and the dump command.
#pragma once

#include "mailpayload.h"

// A C_TRAP: the trap record and the received count (header included); the
// mail loop puts a NUL behind the received bytes. Runs every "trapemail"
// command with the trap's text, then gives the result of the SNMP trap
// sender (do_snmp_trap); -1 for a record whose item count does not fit what
// was received.
int do_trap(const trap_msg *trap, int count);
// A C_DUMP_OBJECT: prints the registry object `name` (relative names
// resolve against the working directory, the registry root) with its items
// on standard output; 0 printed, -1 not found.
int dump_object(const char *name);
