// What the memory routines need of the EISA configuration: the slots'
// board identifiers, read from the ROM. Without EISA data (a machine not
// taken as EISA, no ROM node, no slot that answers) they give nothing.
#pragma once

#include <string>

// Slot `slot`'s board identifier text ("VRN0601": three letters, product
// and revision bytes in hexadecimal); empty for an empty or absent slot.
std::string eisa_slot_board_id(int slot);
// The product part of that identifier (the hexadecimal after the letters);
// 0 when there is none.
unsigned eisa_slot_product(int slot);

