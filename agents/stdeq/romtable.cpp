#include "agents/stdeq/romtable.h"

#include <cstring>

#include "agents/stdeq/lib.h"

namespace {
constexpr uint32_t SIT_POINTER = 0xF8026;
constexpr uint32_t BIOS_SEGMENT = 0xF0000;
constexpr uint32_t BIOS_END = 0x100000;
}  // namespace

int rom_sit_find(uint8_t type, int n, void *buf, uint32_t *length) {
    std::memset(buf, 0, *length);
    uint8_t word[2];
    if (get_system_memory(SIT_POINTER, 2, word) != 0) return -1;
    const uint32_t table = BIOS_SEGMENT + (word[0] | uint32_t(word[1]) << 8);
    char sig[4];
    if (get_system_memory(table, 4, sig) != 0 || std::memcmp(sig, "!SIT", 4) != 0) return -1;
    // Records follow one another up to a record of type 0 or the end of the
    // BIOS segment, whichever comes first.
    for (uint32_t at = table + 4; at + 2 <= BIOS_END;) {
        uint8_t head[2];
        if (get_system_memory(at, 2, head) != 0) return -1;
        if (head[0] == type && n-- == 0) {
            const uint32_t want = *length < head[1] ? *length : head[1];
            if (want && get_system_memory(at + 2, want, buf) != 0) return -1;
            *length = head[1];
            return 0;
        }
        if (head[0] == 0) return -1;
        at += head[1] + 2u;
    }
    return -1;
}
