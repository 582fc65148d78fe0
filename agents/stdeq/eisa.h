// The EISA inventory: one slot object per reported slot, one func object
// per function, the resource objects of each function, board names from
// the board-ID database (or a virtual board), the board revisions of the
// system board and, at the end, the product name.
#pragma once

#include <cstdint>
#include <string>

#include "agents/stdeq/romcalls.h"

// 0, or -1 on a machine not taken as EISA.
int eisa_inventory();
// Slots 0..15 (virtual ones only with `show_virtual`): 0, or -1 when a slot
// read fails or an object cannot be made.
int eisa_slots(int show_virtual);
// The functions of slot `slot` whose information record is `record`.
int eisa_functions(int slot, const uint8_t record[EISA_SLOT_RECORD]);
// The name a virtual board gives the slot (the text after "->" in the
// function of the virtual board's slot that the slot's number selects): 0,
// or -1 when there is none.
int eisa_virtual_board_name(int slot, std::string *name);

// Slot 0's board identifier text as the walk read it ("" before).
const std::string &eisa_system_board_id();
