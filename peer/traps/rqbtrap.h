// The trap packet handed to the Remote Quorell Board with every trap.
#pragma once

struct snmp_pdu;

// Lays out the variables of `pdu`, in its order, behind the trap packet's
// fixed part for trap `trap_id` (include/rqb.h). On entry *len holds the
// size of `buf`; on success it holds the packet's length and the result is
// 0. A packet that would not fit is refused with -1 (*len unchanged).
int rqb_trap_build(int trap_id, const snmp_pdu *pdu, void *buf, int *len);
