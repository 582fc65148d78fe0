// The board's serial communication ports: "crqb/comm.<n>", one row per
// port, refreshed from the board's communication parameters at every poll.
#pragma once

#include <cstdint>

#include "obj_image.h"

// Items of "crqb/comm.<n>", in catalogue order.
enum comm_item {
    CM_PORT, CM_TYPE, CM_BAUD_RATE, CM_PARITY, CM_DATA_BITS, CM_STOP_BITS, CM_MODEM_RESET, CM_MODEM_INIT,
    CM_DIAL_PREFIX, CM_PORT_INIT, CM_DIALIN, CM_DIALBACK, CM_NON_PPP, CM_TRAP_DELIVERY, CM_PAGE_DELIVERY,
    CM_PAGER_BAUD_RATE, CM_PAGER_PARITY, CM_PAGER_DATA_BITS, CM_PAGER_STOP_BITS, CM_PCMCIA_MODEL, CM_ITEM_COUNT
};

// The poll step of a class 0 board (two ports) and of a class 1 board (the
// port of its PC card): 1 done, 0 the board did not answer, 2 an error
// response (the objects keep their values).
int do_comm();
int do_rowancomm();

// A new "crqb/comm.<n>" in the object list, values zero; null on failure.
mib_obj *init_comm(int n);

// Fill the items of port 1 or port 2 of a class 0 board from its
// communication parameters (rqb_alder_comm_pkt).
void decode_comm_inst1(mib_obj *comm, const uint8_t *parms);
void decode_comm_inst2(mib_obj *comm, const uint8_t *parms);
// Fills the items of port n of a class 1 board from its communication
// parameters (rqb_rowan_comm_pkt); the PC card's model text goes in at the
// first call only.
void rowan_comm_det(mib_obj *comm, const uint8_t *parms, int n);
