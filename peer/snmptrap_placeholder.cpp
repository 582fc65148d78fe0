// Stands in for the SNMP trap sender until it exists: the trap has had its
// mail; no SNMP trap and no board packet go out.
#include "common/log.h"
#include "family.h"
#include "peer/traps.h"

int do_snmp_trap(const trap_msg *trap, int) {
    log_printf(stderr, "%s: no SNMP trap sender in this build; trap %d sent as mail only\n", PEER_PROG_NAME,
               trap->trap_id);
    return -1;
}
