// Mail that the mail loop hands on: traps and the dump command.
#pragma once

#include "mailpayload.h"
#include "peer/snmptrap.h"

// A C_TRAP: the trap record and the received count (header included); the
// mail loop puts a NUL behind the received bytes. Runs every "trapemail"
// command with the trap's text, then gives the result of the SNMP trap
// sender (do_snmp_trap); -1 for a record whose item count does not fit what
// was received.
int do_trap(const trap_msg *trap, int count);
// Feeds `text` to each "trapemail" command in turn, on its standard input:
// 0, or -1 at the first one whose mail file could not be written (the
// later ones are skipped; a command that fails by itself is no failure).
int send_trap_mail(const char *text);
// A C_DUMP_OBJECT: prints the registry object `name` (relative names
// resolve against the working directory, the registry root) with its items
// on standard output; 0 printed, -1 not found.
int dump_object(const char *name);
