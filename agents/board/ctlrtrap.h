// The board traps of the controller group.
#pragma once

#include <cstdint>

#include "obj_image.h"

// Board trap ids.
enum {
    TRAP_BAD_LOGIN = 9003, TRAP_BATTERY_FAILED = 9004, TRAP_SELF_TEST = 9005, TRAP_FW_NOT_RESPONDING = 9006,
    TRAP_BATTERY_DISCONNECTED = 9007, TRAP_KEYBOARD_CABLE = 9008, TRAP_MOUSE_CABLE = 9009,
    TRAP_EXT_POWER_CABLE = 9010,
};

// Sends the board trap `id` (traps are turned on for the agent first),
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
// Forgets the bad-login state.
void ctlr_traps_reset();
