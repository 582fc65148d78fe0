// Reading the EISA configuration through the ROM calls: the slot map that
// ties the agent's slot numbers 0..15 to the ROM's EISA slots, the slot
// information record and the function configuration block of a slot, and
// the key lookup in a function's type text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "agents/stdeq/romcalls.h"

constexpr int EISA_SLOTS = 16;
constexpr uint8_t SLOT_NOT_PRESENT = 0xFF, SLOT_PROCESSOR_MEMORY = 6;

// Offsets in the function configuration block.
namespace eisa_block {
constexpr size_t REV_MINOR = 6, REV_MAJOR = 7, SELECTIONS = 8, SELECTIONS_LEN = 26, INFO = 0x22, TYPE = 0x23,
                 TYPE_LEN = 80, FREE = 0x73;
constexpr uint8_t DISABLED = 0x80, FREE_FORM = 0x40, PORT_INIT = 0x20, PORTS = 0x10, DMA = 0x08, IRQ = 0x04,
                  MEMORY = 0x02, TYPE_PRESENT = 0x01;
}  // namespace eisa_block

struct eisa_map_entry {
    uint8_t eisa_slot;
    uint8_t type;
};

const eisa_map_entry &eisa_map(int slot);
// Reads slot 0's functions, last first, for the ISA slot map and fills the
// slot map from its free-form bytes: 0, or -1 when there is none.
int eisa_slot_map();
// The agent's slot number whose map entry holds EISA slot `eisa_slot` (0
// when none); numbers above 16 come back unchanged.
int eisa_physical_slot(int eisa_slot);

// Slot `slot`'s information record (12 bytes) and its map type: 0; -2 an
// empty slot; -3 not present (or a processor/memory slot that the PCI
// inventory found holding a device); -1 failure. Numbers above
// 15 are passed to the ROM as they are (type 0).
int ReadSlotInfo(int slot, uint8_t record[EISA_SLOT_RECORD], uint8_t *type);
// Function `function` of slot `slot` into `block` (EISA_FUNCTION_BLOCK
// bytes): 0; -3 not present or taken by PCI; -1 failure.
int ReadFunctionInfo(int slot, int function, uint8_t block[EISA_FUNCTION_BLOCK]);

// 0 when the block is the ISA slot map: "MAP" after `key` and free-form data.
int eisa_isa_map_test(const uint8_t block[EISA_FUNCTION_BLOCK], const char *key);

// The text of the compressed EISA identifier of a slot record (bytes 8..11).
std::string eisa_slot_id_text(const uint8_t record[EISA_SLOT_RECORD]);
// A function's type text, bounded by its 80 bytes.
std::string eisa_type_text(const uint8_t block[EISA_FUNCTION_BLOCK]);
