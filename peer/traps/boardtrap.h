// Each trap, once, to the Remote Quorell Board.
#pragma once

struct snmp_pdu;

// Builds the board's trap packet from the trap PDU and hands it to the
// board driver. Failures are logged (the board-open one once per process)
// and never reach the caller.
void send_board_trap(int trap_id, const snmp_pdu *pdu);

// Forgets that the board-open failure was logged (tests only).
void board_trap_forget();
