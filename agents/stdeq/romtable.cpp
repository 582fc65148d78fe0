/*
 * Searches the ROM's record table through get_system_memory and keeps the first record of four
 * types in se().romtable. rom_sit_find walks the table anew on each call and notes when it sees
 * the signature; rom_tables_load runs it once per kept type, after which the accessors answer
 * without reading memory.
 */
#include "agents/stdeq/romtable.h"

#include <cstring>
#include <iterator>

#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/state.h"

namespace {
constexpr uint32_t SIT_POINTER = 0xF8026;
constexpr uint32_t BIOS_SEGMENT = 0xF0000;
constexpr uint32_t BIOS_END = 0x100000;
constexpr int RECORDS_EXAMINED = 16;

// The records kept by rom_tables_load, by type, with the bytes each holds.
struct kept_record {
    uint8_t type;
    uint32_t cap;
};
constexpr kept_record kept[] = {{6, 21}, {7, 11}, {5, 4}, {8, 144}};
static_assert(std::size(kept) == ROM_TABLES_KEPT);
}  // namespace

int rom_sit_find(uint8_t type, int n, void *buf, uint32_t *length) {
    std::memset(buf, 0, *length);
    uint8_t word[2];
    if (get_system_memory(SIT_POINTER, 2, word) != 0) return -1;
    // The word is an offset into the segment, low byte first: 0x34 0x12 leads to 0xF1234.
    const uint32_t table = BIOS_SEGMENT + (word[0] | uint32_t(word[1]) << 8);
    char sig[4];
    if (get_system_memory(table, 4, sig) != 0 || std::memcmp(sig, "!SIT", 4) != 0) return -1;
    se().romtable.present = true;
    // Records follow one another up to a record of type 0, the 16th record
    // or the end of the BIOS segment, whichever comes first.
    int examined = 0;
    for (uint32_t at = table + 4; at + 2 <= BIOS_END && examined++ < RECORDS_EXAMINED;) {
        uint8_t head[2];
        if (get_system_memory(at, 2, head) != 0) return -1;
        // n drops only on a record of the right type, because the type is compared first.
        if (head[0] == type && n-- == 0) {
            // With room for 4 bytes and a record of 10, 4 are copied and *length becomes 10.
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

void rom_tables_load() {
    if (se().romtable.loaded) return;
    // Set before the reads, so a failed load is not tried again.
    se().romtable.loaded = true;
    se().romtable.present = false;
    for (size_t i = 0; i < std::size(kept); ++i) {
        rom_record &r = se().romtable.records[i];
        uint32_t len = kept[i].cap;
        if (rom_sit_find(kept[i].type, 0, r.data, &len) != 0) continue;
        // rom_sit_find reports the full length, which may exceed the bytes kept.
        r.length = len < kept[i].cap ? len : kept[i].cap;
    }
}

bool rom_table_present() { return se().romtable.present; }

const rom_record &rom_table_record(uint8_t type) {
    static const rom_record none{};
    for (size_t i = 0; i < std::size(kept); ++i)
        if (kept[i].type == type) return se().romtable.records[i];
    return none;
}

