// Stands in for trap dispatch and the dump command until they exist: the
// mail loop hands them over here. A trap goes straight to the SNMP trap
// sender; its mail to the "trapemail" commands comes with trap dispatch.
#include <cstdio>

#include "common/log.h"
#include "family.h"
#include "peer/snmptrap.h"
#include "peer/traps.h"

int do_trap(const trap_msg *trap, int count) { return do_snmp_trap(trap, count); }

int dump_object(const char *name) {
    log_printf(stderr, "%s: dump of %s asked; no dump command in this build\n", PEER_PROG_NAME, name);
    return -1;
}
