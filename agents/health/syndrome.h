// The server's memory layout as the firmware describes it, and the decoding
// of a memory error's DDR word and ECC syndrome into a bank, a board kind, a
// memory module and a slot.
#pragma once

#include <cstdint>

// The state's memory_layout (state.h), filled once at start by
// memory_layout_detect.
struct memory_layout_state {
    int memory_type = 0;           // ROM table record 12, data byte 3, low 7 bits
    int corr_error_threshold = 5;  // record 12, data bytes 4-5 when not 0
};

// Board kinds of memory_module_locate; BOARD_NONE is system memory that is
// not on a module. A module or slot of LOCATE_UNKNOWN is not known.
enum : uint8_t {
    BOARD_SYSTEM = 0,
    BOARD_EXPANSION = 1,
    BOARD_PROCESSOR = 2,
    BOARD_MEMORY = 3,
    BOARD_NONE = 255,
};
constexpr uint8_t LOCATE_UNKNOWN = 255;
// "System", "Expansion", "Processor", "Memory"; null for other kinds.
const char *board_kind_name(int board);

// Reads record 12 of the ROM System Information Table into the layout
// state; without the record the defaults stay (type 0, threshold 5).
void memory_layout_detect();
// The bank of a DDR word, or -1 when the memory type gives none.
int ddr_to_bank(uint16_t ddr);
// Locates an error by its syndrome word and bank: 0 when located (the outs
// that apply are set), -1 when not.
int memory_module_locate(uint16_t syndrome, uint8_t bank, uint8_t *board, uint8_t *module, uint8_t *slot);
// The module that holds the bit of an 8-bit syndrome in `bank`, or -1.
int syndrome_to_dimm(uint8_t syndrome, uint8_t bank);
