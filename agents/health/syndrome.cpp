// Memory layout and syndrome decoding. No system board id is obtained in
// this agent, so none of the board-specific layouts applies and the memory
// type from the ROM table alone decides.
#include "agents/health/syndrome.h"

#include <iterator>

#include "agents/health/devaccess.h"
#include "agents/health/state.h"

namespace {

constexpr uint8_t SIT_MEMORY_RECORD = 12;

// Syndromes of the firmware's ECC code, in data-bit order 0 to 63 ...
constexpr uint8_t data_bit_syndromes[64] = {
    0x16, 0x26, 0x46, 0x86, 0xC1, 0xC2, 0xC4, 0xC8, 0x1F, 0x2F, 0x4F, 0x8F, 0xF1, 0xF2, 0xF4, 0xF8,
    0x15, 0x25, 0x45, 0x85, 0x1A, 0x2A, 0x4A, 0x8A, 0x19, 0x29, 0x49, 0x89, 0x51, 0x52, 0x54, 0x58,
    0x0E, 0x0B, 0xE0, 0xB0, 0x91, 0x92, 0x94, 0x98, 0xA1, 0xA2, 0xA4, 0xA8, 0x31, 0x32, 0x34, 0x38,
    0x13, 0x23, 0x43, 0x83, 0x1C, 0x2C, 0x4C, 0x8C, 0x61, 0x62, 0x64, 0x68, 0x07, 0x0D, 0x70, 0xD0,
};
// ... and in check-bit order 0 to 7.
constexpr uint8_t check_bit_syndromes[8] = {0x40, 0x80, 0x04, 0x08, 0x10, 0x20, 0x01, 0x02};
// A 72-bit word spans two modules: the bank's first and the next.
constexpr uint8_t first_module_of_bank[8] = {1, 1, 3, 3, 5, 5, 7, 7};

constexpr const char *board_kind_names[] = {"System", "Expansion", "Processor", "Memory"};

template <size_t N>
int position(const uint8_t (&list)[N], uint8_t s) {
    for (size_t i = 0; i < N; ++i)
        if (list[i] == s) return static_cast<int>(i);
    return -1;
}

}  // namespace

const char *board_kind_name(int board) {
    return board >= 0 && board < static_cast<int>(std::size(board_kind_names)) ? board_kind_names[board] : nullptr;
}

void memory_layout_detect() {
    he().memory_layout = memory_layout_state{};
    uint8_t rec[8];
    uint32_t len = sizeof rec;
    if (rom_sit_lookup(SIT_MEMORY_RECORD, rec, &len) != 0) return;
    he().memory_layout.memory_type = rec[3] & 0x7F;
    const int threshold = rec[4] | rec[5] << 8;
    if (threshold != 0) he().memory_layout.corr_error_threshold = threshold;
}

int ddr_to_bank(uint16_t ddr) {
    switch (he().memory_layout.memory_type) {
    case 2: case 3: case 4: case 6: case 7:
        return ddr & 0xFF;
    default:
        return -1;
    }
}

int memory_module_locate(uint16_t syndrome, uint8_t bank, uint8_t *board, uint8_t *module, uint8_t *slot) {
    const uint8_t low = syndrome & 0xFF;
    switch (he().memory_layout.memory_type) {
    case 2:
        if (bank == 0) {
            *board = BOARD_NONE;
            return 0;
        }
        if (bank < 2 || bank > 7) return -1;
        *board = BOARD_PROCESSOR;
        *module = static_cast<uint8_t>(syndrome_to_dimm(low, bank - 2));
        return 0;
    case 3:
    case 6:
        if (bank > 7) return -1;
        *board = BOARD_PROCESSOR;
        *module = static_cast<uint8_t>(syndrome_to_dimm(low, bank));
        return 0;
    case 4:
    case 7:
        // The word itself names the module (high byte) and the slot (low byte).
        *module = syndrome >> 8;
        *slot = low;
        if (*module == 0) {
            *board = BOARD_NONE;
        } else if (*slot == 0) {
            *board = BOARD_SYSTEM;
        } else if (*slot == LOCATE_UNKNOWN) {
            return -1;
        } else {
            *board = BOARD_MEMORY;
        }
        return 0;
    default:
        return -1;
    }
}

int syndrome_to_dimm(uint8_t syndrome, uint8_t bank) {
    if (bank > 7) return -1;
    const int first = first_module_of_bank[bank];
    if (int i = position(data_bit_syndromes, syndrome); i >= 0) return first + (i >= 32 ? 1 : 0);
    if (int j = position(check_bit_syndromes, syndrome); j >= 0) return first + (j >= 4 ? 1 : 0);
    return -1;
}
