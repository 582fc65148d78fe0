// Stands in for trap dispatch and the dump command until they exist: the
// mail loop hands them over here and goes on.
#include <cstdio>

#include "common/log.h"
#include "family.h"
#include "peer/traps.h"

int do_trap(const trap_msg *, int count) {
    log_printf(stderr, "%s: trap of %d bytes received; no trap dispatch in this build\n", PEER_PROG_NAME, count);
    return -1;
}

int dump_object(const char *name) {
    log_printf(stderr, "%s: dump of %s asked; no dump command in this build\n", PEER_PROG_NAME, name);
    return -1;
}
