// Mail that the mail loop hands on: traps and the dump command.
#pragma once

#include "mailpayload.h"

// A C_TRAP: the trap record and the received count (header included).
int do_trap(const trap_msg *trap, int count);
// A C_DUMP_OBJECT: prints the registry object `name`; 0 printed, -1 not found.
int dump_object(const char *name);
