// Mail that the mail loop hands on: traps and the dump command.
#pragma once

// A C_TRAP: `payload` is the trap record, `count` the received count.
int do_trap(const void *payload, int count);
// A C_DUMP_OBJECT: prints the registry object `name`; 0 printed, -1 not found.
int dump_object(const char *name);
