// Memory modules: the first source that answers makes one memodule object
// per module: SMBIOS, the ROM table's module records, or on older EISA
// system boards the EBDA memory configuration and the slot scan chain.
#pragma once

#include <cstdint>

// Runs the chain of sources once; 0.
int memory_inventory();
// memodule.<board>.<module> with these values (a technology outside 1..5
// is stored as 1), written. 0, or -1 when it cannot be made (the pair exists).
int memodule_add(int board, int module, int32_t size_kb, int32_t speed_ns, int32_t type, int32_t technology);

// Starts the slot scan chain: port 0xC64 read, bit 0 set, written back. 0 or -1.
int request_slot_scan_chain(uint8_t *byte);

// The board-specific sources, by the system board's product number.
int GetServantixMemoryModules();
int GetTablixLMemoryModules();
int slot_chain_board_modules();
int memory_board_slot9();
int slot_chain_modules(int board, int positions);
int ebda_byte_modules();
int ebda_uniform_modules(int board);
int ebda_pair_modules(int board, int n, bool reversed);
int ebda_bank_modules(int slot);
// The ROM table's sources: 0 when they made the modules, -1 when not.
int rom_board_modules();
int rom_module_table();
