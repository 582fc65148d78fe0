/*
 * Fetches slot records and function blocks from the ROM device, opening it anew for each read.
 * Both readers turn the agent's slot number into a ROM slot through the shared se().slot_map, and
 * reduce the ROM's status to a few return values. eisa_slot_map fills that map and has to run
 * before slots 1 to 15 are read; it uses the same readers for slot 0, straight after the reset.
 */
#include "agents/stdeq/geteisa.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "agents/stdeq/eisaid.h"
#include "agents/stdeq/findtext.h"
#include "agents/stdeq/pci.h"
#include "agents/stdeq/state.h"
#include "common/log.h"
#include "firmware/devio.h"
#include "platform/plat_fd.h"

namespace {

constexpr const char *ROM_NODE = "/dev/vrnhealth/crom";
constexpr uint8_t AH_EMPTY = 0x83, AH_NOT_PRESENT = 0xEE;
constexpr int MAP_SLOTS = 15;

// The map checks of the agent's slots; the ROM's slot number for `slot`.
int rom_slot_of(int slot, uint8_t *rom_slot, uint8_t *type) {
    // Numbers above 15 have no map entry. On -3 neither output is written.
    if (slot > 15) {
        *rom_slot = uint8_t(slot);
        *type = 0;
        return 0;
    }
    const eisa_map_entry &e = se().slot_map.entries[slot];
    if (e.type == SLOT_NOT_PRESENT) return -3;
    if (e.type == SLOT_PROCESSOR_MEMORY && pci_slot_occupied(slot)) return -3;
    *rom_slot = e.eisa_slot;
    *type = e.type;
    return 0;
}

// A failed open is logged here and gives an invalid descriptor, which the callers test for.
plat_fd open_rom(const char *who) {
    int fd = -1;
    if (open_file(ROM_NODE, O_RDWR, &fd) != 0) {
        log_printf(stderr, "%s: cannot open device %s\n", who, ROM_NODE);
        return plat_fd();
    }
    return plat_fd(fd);
}

}  // namespace

// The mask keeps the index inside the table, so 16 reads entry 0.
const eisa_map_entry &eisa_map(int slot) { return se().slot_map.entries[slot & (EISA_SLOTS - 1)]; }

int ReadSlotInfo(int slot, uint8_t record[EISA_SLOT_RECORD], uint8_t *type) {
    uint8_t rom_slot = 0;
    if (rom_slot_of(slot, &rom_slot, type) != 0) return -3;
    plat_fd node = open_rom("ReadSlotInfo");
    if (!node.valid()) return -1;
    rom_call_regs regs;
    rom_call_clear(&regs);
    if (read_slot_config(rom_slot, &regs, node) != 0) {
        log_printf(stderr, "ReadSlotInfo: get EISA Slot %d config info ROM call failed!\n", rom_slot);
        return -1;
    }
    eisa_slot_record(regs, record);
    // Byte 0 holds the ROM's status. The record has been filled by now even when the result is not
    // 0, whereas a slot refused by the map leaves it untouched.
    switch (record[0]) {
    case 0:
        return 0;
    case AH_EMPTY:
        return -2;
    case AH_NOT_PRESENT:
        return -3;
    default:
        return -1;
    }
}

int ReadFunctionInfo(int slot, int function, uint8_t block[EISA_FUNCTION_BLOCK]) {
    uint8_t rom_slot = 0, type = 0;
    if (rom_slot_of(slot, &rom_slot, &type) != 0) return -3;
    plat_fd node = open_rom("ReadFunctionInfo");
    if (!node.valid()) return -1;
    rom_call_regs regs;
    rom_call_clear(&regs);
    if (read_function_config(rom_slot, uint8_t(function), block, &regs, node) != 0) {
        log_printf(stderr, "ReadFunctionInfo: get EISA Slot %d, Function %d Config info ROM call failed!\n", rom_slot,
                   function);
        return -1;
    }
    // Unlike a slot read, any status other than 0 is a plain failure here.
    if (const int ah = rom_ah(regs)) {
        log_printf(stderr, "ReadFunctionInfo: get EISA Slot %d, Function %d Config info failed! Return code: %d\n",
                   rom_slot, function, ah);
        return -1;
    }
    return 0;
}

std::string eisa_type_text(const uint8_t block[EISA_FUNCTION_BLOCK]) {
    const char *t = reinterpret_cast<const char *>(block + eisa_block::TYPE);
    return std::string(t, strnlen(t, eisa_block::TYPE_LEN));
}

int eisa_isa_map_test(const uint8_t block[EISA_FUNCTION_BLOCK], const char *key) {
    // Mode 1 also accepts a ";" before the value. A value cut to 14 characters cannot equal "MAP".
    char value[15];
    if (find_text(eisa_type_text(block).c_str(), key, 1, value, sizeof value) != 0) return -1;
    return std::strcmp(value, "MAP") == 0 && (block[eisa_block::INFO] & eisa_block::FREE_FORM) ? 0 : -1;
}

// The first function that passes the map test settles the map, and an unreadable one before it
// ends the search with -1.
int eisa_slot_map() {
    se().slot_map.reset();
    uint8_t rec[EISA_SLOT_RECORD], type = 0;
    if (ReadSlotInfo(0, rec, &type) != 0 || rec[6] == 0) return -1;
    uint8_t block[EISA_FUNCTION_BLOCK];
    for (int f = rec[6] - 1; f >= 0; --f) {
        if (ReadFunctionInfo(0, f, block) != 0) return -1;
        if (eisa_isa_map_test(block, "ISA") != 0) continue;
        // Byte i - 1 of the free-form data stands for EISA slot i; a map
        // shorter than 15 bytes maps only the slots it has bytes for.
        const int length = block[eisa_block::FREE];
        for (int i = 1; i <= MAP_SLOTS && i <= length; ++i) {
            const uint8_t b = block[eisa_block::FREE + i];
            // The top three bits all set mean that this EISA slot gets no entry.
            if ((b & 0xE0) == 0xE0) continue;
            // The low five bits name the agent's slot; 0 means the same number as the EISA slot.
            const int slot = (b & 0x1F) ? b & 0x1F : i;
            // Five bits reach 31, past the end of the table.
            if (slot >= EISA_SLOTS) {
                log_printf(stderr, "eisa_slot_map: EISA slot %d maps to slot %d, ignored\n", i, slot);
                continue;
            }
            // Byte 3 with the value 0x25 puts EISA slot 3 into entry 5 with type 1 + 2 = 3; a code
            // of 4 gives SLOT_PROCESSOR_MEMORY. If two bytes name the same slot, the later one
            // stays.
            se().slot_map.entries[slot] = {uint8_t(i), uint8_t((b >> 5) + 2)};
        }
        return 0;
    }
    return -1;
}

// Searches the table backwards from its values. The result 0 can mean slot 0 or no match, and a
// caller cannot tell which.
int eisa_physical_slot(int eisa_slot) {
    if (eisa_slot > 16) return eisa_slot;
    // A slot the map placed comes before one that kept its start value.
    for (bool present : {true, false})
        for (int s = 0; s < EISA_SLOTS; ++s)
            if (const eisa_map_entry &e = se().slot_map.entries[s];
                (e.type != SLOT_NOT_PRESENT) == present && e.eisa_slot == eisa_slot)
                return s;
    return 0;
}

std::string eisa_slot_id_text(const uint8_t record[EISA_SLOT_RECORD]) {
    char text[EISA_ID_TEXT + 1];
    eisa_id_text(record + 8, text);
    return text;
}
