// The board traps of the controller group.
#pragma once

#include <cstdint>

#include "mib/sm2.h"
#include "obj_image.h"

// Sends the board trap `id` (TRAP_SM2_*, with its text from the catalogue;
// traps are turned on for the agent first),
// with `ctlr` and `item` as its variable when item >= 0, and logs whether
// it went out. The result of send_trap.
int send_board_trap(int id, mib_obj *ctlr, int item);
// The traps of what changed between `prev` and `cur` (data areas of the
// object), in their fixed order.
void check_ctlr_traps(mib_obj *ctlr, const uint8_t *prev, const uint8_t *cur);
// The bad-login bit: when set, asks the board to clear it. 1 when the trap
// is due, 0 when not (or on failure), 2 when the status query got an
// error response. A board that refuses the clear gets the trap once, not
// at every poll while the bit stays set.
int check_thresh_bit();
