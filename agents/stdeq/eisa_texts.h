// What the processor and memory routines need of the EISA configuration:
// the functions' type texts and the slots' board identifiers, read from
// the ROM. Without EISA data (a machine not taken as EISA, no ROM node, no
// slot that answers) both give nothing.
#pragma once

#include <string>
#include <vector>

struct eisa_type_text {
    int slot;
    std::string text;  // at most 80 characters
};
// The type texts of every function that has one, slot by slot (0..15).
std::vector<eisa_type_text> eisa_type_texts();
// Slot `slot`'s board identifier text ("VRN0601": three letters, product
// and revision bytes in hexadecimal); empty for an empty or absent slot.
std::string eisa_slot_board_id(int slot);
// The product part of that identifier (the hexadecimal after the letters);
// 0 when there is none.
unsigned eisa_slot_product(int slot);

// The processors the EISA configuration lists: from the ROM table's
// processor records when it has them, else from the "CPU" and "NPX" type
// texts. 0.
int eisa_processors();
