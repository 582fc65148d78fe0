/*
 * Works out cache sizes and speeds for processors that already exist as cpu objects, and publishes
 * the ROM's microcode patch entries. For caches, ROM table record 6 decides alone when it is
 * present; after it come the ISA system id on a non-EISA machine and the board's product number on
 * an EISA one. Results go through cache_set, so cpu_cache_scan must run after the cpu objects have
 * been made.
 */
#include "agents/stdeq/cpucache.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agents/stdeq/builders.h"
#include "agents/stdeq/cpu.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/romtable.h"
#include "common/agent.h"

namespace {

constexpr uint8_t MICROCODE_RECORD = 18;
constexpr uint32_t MICROCODE_MAX = 255, MICROCODE_ENTRY = 12;
// Bytes 13 to 20 hold a size and speed pair for each of units 0 to 3.
constexpr uint32_t CACHE_RECORD_FULL = 21;

// Level-2 size in 64 KB units by the system board's product number.
constexpr struct {
    uint16_t product;
    // 4 stands for 256 KB and 8 for 512 KB; a row with 0 produces no cache object.
    uint8_t size;
} level2_sizes[] = {
    {0x0601, 4}, {0x0609, 4}, {0x0621, 4}, {0x0629, 4}, {0x0641, 4}, {0x0611, 4}, {0x0631, 4}, {0x0639, 4},
    {0x1201, 4}, {0x1301, 4}, {0x0401, 0}, {0x0501, 0}, {0x0509, 0}, {0x0519, 0}, {0x0511, 0}, {0x0101, 8},
    {0x0109, 8}, {0x1501, 4}, {0x1519, 4}, {0x1539, 4}, {0x1509, 4}, {0x1529, 4},
};

using micropatch_k = kit_kind<"stdeq", "cpumicropatch">;

// The top byte is made unsigned before the shift, since 0x80 or more shifted by 24 does not fit an
// int.
int32_t le32_at(const uint8_t *p) { return int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

}  // namespace

int board_product_number() {
    if (eisa_ok() != EISA_OK) return -1;
    uint8_t id[5];
    if (system_board_id(id) != 0) return -1;
    return id[3] << 8 | id[4];
}

int microcode_scan() {
    uint8_t rec[MICROCODE_MAX];
    uint32_t len = sizeof rec;
    if (rom_sit_find(MICROCODE_RECORD, 0, rec, &len) != 0) return 0;
    // The length can be larger than the buffer, so it is capped before the entries are counted;
    // 255 bytes hold 21 whole entries.
    const uint32_t held = len < sizeof rec ? len : uint32_t(sizeof rec);
    for (uint32_t n = 0; n < held / MICROCODE_ENTRY; ++n) {
        const uint8_t *e = rec + n * MICROCODE_ENTRY;
        const kit_object<micropatch_k> o(cpumicropatch_object(1, int(n)));
        if (!o) return -1;
        // The index item counts from 1, while the object's own number counts from 0.
        o.set("vrnSiProcMicroPatchIndex", int32_t(n + 1));
        o.set("vrnSiProcMicroPatchId", le32_at(e));
        // Entry bytes 6 and 7 change places here, and the last three bytes are zero.
        const uint8_t date[7] = {e[4], e[5], e[7], e[6], 0, 0, 0};
        o.set_raw("vrnSiProcMicroPatchDate", date, sizeof date);
        o.set_raw("vrnSiProcMicroPatchFamily", e + 8, 3);
        if (!cpumicropatch_object(0, int(n))) return -1;
    }
    return 0;
}

int cpu_cache_scan() {
    queue_node *cursor = obj_list;
    // Units are collected first because cpu_cache_object adds objects to the very list being
    // walked.
    std::vector<int> units;
    while (void *e = queue_get(&obj_list, &cursor, 3)) {
        const auto *o = static_cast<const mib_obj *>(e);
        const char *slash = std::strrchr(o->name, '/');
        const char *file = slash ? slash + 1 : o->name;
        // The dot keeps "cpumicropatch.<n>" objects out.
        if (std::strncmp(file, "cpu.", 4) == 0) units.push_back(std::atoi(file + 4));
    }
    for (int unit : units) cpu_cache_object(unit);
    return 0;
}

int cpu_cache_object(int unit) {
    rom_tables_load();
    const rom_record &r6 = rom_table_record(6);
    if (r6.length > 0) {
        const uint8_t *b = r6.data;
        // Bit 1 says there is a level-2 cache, bit 0 that its size and speed are given. With b[2]
        // 3 and b[3] 16 the size is 256.
        if (b[2] & 2) {
            const bool given = b[2] & 1;
            cache_set(unit, 2, given ? b[3] * 16 : 0, given ? b[4] : 0, 1);
        }
        const uint32_t nibble_at = 10 + uint32_t(unit) / 2, size_at = 13 + 2 * uint32_t(unit);
        // Units whose bytes lie past the record have no level-3 entry.
        if (r6.length >= CACHE_RECORD_FULL && unit >= 0 && size_at + 1 < CACHE_RECORD_FULL) {
            // Two units share a byte, the even one in the low half. Unit 3 uses the high half of
            // byte 11, with its size at 19 and speed at 20.
            const uint8_t nibble = (unit % 2 ? b[nibble_at] >> 4 : b[nibble_at]) & 0xF;
            if (nibble & 1) {
                const bool given = nibble & 2;
                cache_set(unit, 3, given ? b[size_at] * 64 : 0, given ? b[size_at + 1] : 0, 1);
            }
        }
        return 0;
    }
    if (eisa_ok() != EISA_OK) {
        uint32_t id = 0, second = 0;
        if (isa_system_id(&id, &second) != 0) return -1;
        // The low four bits are masked off for the match, then bit 3 picks the size: 0x18 gives
        // 64, 0x10 gives 0.
        if ((id & ~0xFu) == 0x10 || (id & ~0xFu) == 0x30) cache_set(unit, 2, (id & 8) ? 64 : 0, 0, 1);
        return 0;
    }
    // A failed lookup gives -1, which equals no 16-bit product in the table, so no cache is made.
    const int product = board_product_number();
    for (const auto &row : level2_sizes)
        if (row.product == product && row.size != 0) cache_set(unit, 2, row.size * 64, 0, 1);
    return 0;
}

int cache_set(int unit, int level, int size_kb, int speed_ns, int status) {
    const kit_object<cache_k> o(cache_object(1, unit, level));
    if (!o) return -1;
    o.set("vrnSeCpuCacheSize", size_kb);
    o.set("vrnSeCpuCacheSpeed", speed_ns);
    o.set("vrnSeCpuCacheStatus", status);
    // The second call sets the write policy and writes the file, so it must follow the values
    // above.
    cache_object(0, unit, level);
    return 0;
}
