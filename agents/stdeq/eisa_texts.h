// What the memory routines need of the EISA configuration: the board
// identifiers of the slot objects that the EISA walk made, by the agent's
// slot numbers. Without them (a machine not taken as EISA, a slot not
// reported) they give nothing.
#pragma once

#include <string>

#include "common/obj.h"

// The board identifier text of a slot object ("VRN0601": three letters,
// product and revision bytes in hexadecimal); empty for an empty slot.
std::string slot_board_id(const mib_obj *slot);
// The identifier of the agent's slot `slot` (its slot object's); empty when
// there is no such object.
std::string eisa_slot_board_id(int slot);
// The product part of that identifier (the hexadecimal after the letters);
// 0 when there is none.
unsigned eisa_slot_product(int slot);
