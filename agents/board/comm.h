// The board's serial communication ports: "crqb/comm.<n>", one row per
// port, refreshed from the board's communication parameters at every poll.
#pragma once

#include <cstdint>

#include "common/objkit.h"
#include "obj_image.h"

using comm_k = kit_kind<"crqb", "comm">;
static_assert(comm_k::kind.index_len == 1);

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
