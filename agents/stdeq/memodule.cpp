/*
 * Finds the machine's memory modules and makes one object for each, trying sources in a fixed
 * order until one answers. memory_inventory drives it: SMBIOS first, then the two ROM table
 * readers, then a reader picked by the EISA system board's product number. Those last readers
 * decode a dword from the EBDA, bytes from the slot scan chain, or both. The readers here hand
 * their results to memodule_add, with sizes in KB. The chain has to be started with
 * request_slot_scan_chain before it is read, and the code counts on each read giving the next
 * byte, so the order of reads matters.
 */
#include "agents/stdeq/memodule.h"

#include <cstdio>
#include <string>

#include "agents/stdeq/builders.h"
#include "agents/stdeq/cpu.h"
#include "agents/stdeq/cpucache.h"
#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/eisa_texts.h"
#include "agents/stdeq/geteisa.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/romtable.h"
#include "agents/stdeq/smbios.h"
#include "agents/stdeq/stdeq.h"
#include "common/agent.h"
#include "common/log.h"

namespace {

constexpr uint16_t CHAIN_DATA = 0xC63, CHAIN_CONTROL = 0xC64;
constexpr uint8_t BOARD_MODULES_RECORD = 129;
constexpr uint32_t BOARD_MODULES_MAX = 224, BOARD_ENTRY = 9, TABLE_ENTRY = 4;
constexpr uint32_t EBDA_POINTER = 0x40E, EBDA_CONFIG = 0x9C, EBDA_UNIFORM = 0xA4;
constexpr int32_t ON_BOARD = 2, SINGLE = 3, DOUBLE = 4, PLAIN = 5;

// The slot of processor 0, whose board carries the processor-board memory.
bool processor_board(int *slot) {
    const kit_object<cpu_k> cpu(find_obj(&obj_list, 0, "stdeq/cpu.0"));
    if (!cpu) return false;
    *slot = cpu.get("vrnSeCpuSlot");
    return true;
}
// The size in MB is in bytes 6 and 7, low byte first. A record shorter than 8 bytes gives 0, which
// the callers take as no processor-board memory to add.
uint16_t processor_board_mb() {
    const rom_record &r6 = rom_table_record(6);
    return r6.length >= 8 ? uint16_t(r6.data[6] | r6.data[7] << 8) : 0;
}

int ebda_dword(uint32_t offset, uint32_t *d) {
    uint8_t seg[2], b[4];
    if (get_system_memory(EBDA_POINTER, 2, seg) != 0) return -1;
    // The word at 0x40E is a real-mode segment, so 16 times it is the physical address: segment
    // 0x9FC0 with offset 0x9C reads at 0x9FC9C.
    const uint32_t at = uint32_t(seg[0] | seg[1] << 8) * 16 + offset;
    if (get_system_memory(at, 4, b) != 0) return -1;
    *d = b[0] | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return 0;
}
// Size codes double from 1 MB: 1 gives 1, 2 gives 2, 3 gives 4 and 4 gives 8. Code 0 gives 0,
// which the shift alone could not.
uint32_t code_mb(uint32_t c) { return c == 0 ? 0 : 1u << (c - 1); }

int chain_read(uint8_t *b) { return port_read(CHAIN_DATA, b); }

}  // namespace

int memodule_add(int board, int module, int32_t size_kb, int32_t speed_ns, int32_t type, int32_t technology) {
    if (technology < 1 || technology > 5) technology = 1;
    mib_obj *o = memodule_object(1, board, module);
    if (!o) return -1;
    // The initializer takes type before speed, the reverse of the parameter order.
    memodule_fill(o, {board, module, size_kb, type, speed_ns, technology});
    memodule_object(0, board, module);
    return 0;
}

int rom_board_modules() {
    if (!rom_table_present() || rom_table_record(6).length == 0) return -1;
    bool found = false;
    for (int n = 0;; ++n) {
        uint8_t rec[BOARD_MODULES_MAX];
        uint32_t len = sizeof rec;
        if (rom_sit_find(BOARD_MODULES_RECORD, n, rec, &len) != 0) break;
        found = true;
        int s = 0;
        if (!processor_board(&s)) return -1;
        // The length found may exceed the buffer, so it is capped at 224 bytes. That holds the
        // count byte and at most 24 whole entries of 9, and a larger count in the first byte is
        // cut to the entries really held.
        const uint32_t held = len < sizeof rec ? len : uint32_t(sizeof rec);
        const uint32_t room = held > 0 ? (held - 1) / BOARD_ENTRY : 0;
        const uint32_t count = rec[0] < room ? rec[0] : room;
        int k = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t *e = rec + 1 + i * BOARD_ENTRY;
            const int module = e[0], board = e[1];
            // Bytes 2 and 3 are the size in MB. The technology nibble is raised by 2, so 0 to 3
            // become 2 to 5, and larger ones end up as 1 in memodule_add.
            memodule_add(board, module, int32_t(e[2] | e[3] << 8) * 1024, e[4], (e[5] & 0xF) + 5, (e[6] & 0xF) + 2);
            // k advances while the processor's board lists modules 0, 1, 2 in that order. With 0
            // and 1 listed it ends at 2, the number the processor-board memory then gets.
            if (board == s && module == k) ++k;
        }
        if (const uint16_t mb = processor_board_mb()) memodule_add(s, k, int32_t(mb) * 1024, 0, ON_BOARD, 1);
    }
    return found ? 0 : -1;
}

int rom_module_table() {
    const rom_record &r8 = rom_table_record(8);
    if (!rom_table_present() || r8.length == 0 || rom_table_record(6).length == 0) return -1;
    int s = 0;
    if (!processor_board(&s)) return -1;
    const uint32_t room = (r8.length - 1) / TABLE_ENTRY;
    const uint32_t count = r8.data[0] < room ? r8.data[0] : room;
    int k = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *e = r8.data + 1 + i * TABLE_ENTRY;
        // One byte holds both numbers, the module counted from 0: 0x21 is board 2, module 2 once 1
        // is added.
        const int board = e[0] >> 4, low = e[0] & 0xF;
        memodule_add(board, low + 1, int32_t(e[1]) * 1024, e[2], (e[3] & 0xF) + 5, ((e[3] >> 5) & 7) + 2);
        if (board == s && low == k) ++k;
    }
    // Module numbers here start at 1, so k is the last one taken on the
    // processor's board: the processor-board memory goes after it.
    if (const uint16_t mb = processor_board_mb()) memodule_add(s, k + 1, int32_t(mb) * 1024, 0, ON_BOARD, 1);
    return 0;
}

int request_slot_scan_chain(uint8_t *byte) {
    // The comma expression runs only after the read succeeded, so a failed read writes nothing to
    // the port. The caller's byte is left holding the value written.
    if (port_read(CHAIN_CONTROL, byte) != 0 || (*byte |= 1, port_write(CHAIN_CONTROL, byte)) != 0) {
        log_printf(stderr, "request_slot_scan_chain: failed\n");
        return -1;
    }
    return 0;
}

int slot_chain_modules(int board, int positions) {
    static constexpr uint32_t single_mb[] = {2, 8, 0, 0}, double_mb[] = {8, 32, 128, 0};
    uint8_t m = 0;
    for (int p = 0; p < positions;) {
        // An even position reads the next byte (a failed read leaves it as
        // it was); an odd one takes what the last module left of it.
        if (p % 2 == 0) chain_read(&m);
        // The low nibble describes one position: bits 0 and 1 the kind, bits 2 and 3 the speed. At
        // an even position 0x51 is an 8 MB module at 100 ns, and its upper nibble 5 is then an 8
        // MB one at 80 ns.
        const uint8_t kind = m & 3, speed_code = m >> 2 & 3;
        m = uint8_t(m >> 4);
        const bool twice = kind == 2;
        // A double module starting at an even position takes its size from the upper nibble and
        // uses up two positions: 0x12 is one module of 32 MB. Kind 3 still makes a module, with
        // size 0.
        const uint32_t mb = twice ? double_mb[m & 3] : single_mb[kind];
        const int32_t speed = speed_code == 0 ? 100 : speed_code == 1 ? 80 : 0;
        memodule_add(board, p, int32_t(mb) * 1024, speed, twice ? DOUBLE : SINGLE, 1);
        p += twice ? 2 : 1;
    }
    return 0;
}

int GetServantixMemoryModules() {
    uint8_t b;
    if (request_slot_scan_chain(&b) != 0) return -1;
    uint8_t t;
    if (chain_read(&t) != 0) {
        log_printf(stderr, "GetServantixMemoryModules: Can't get slot types\n");
        return -1;
    }
    // This byte's value is not used, but it has to be read off the chain or the module bytes after
    // it would be taken out of step.
    if ((t >> 6 & 3) == 2 && chain_read(&b) != 0) {
        log_printf(stderr, "GetServantixMemoryModules: Can't get processor id\n");
        return -1;
    }
    // Two-bit fields of t tell which boards' modules follow, in chain order: 0x14 reads 4
    // positions for board 8, then 6 for board 11 and 6 for board 15.
    if ((t & 3) == 0) slot_chain_modules(8, 4);
    if ((t >> 2 & 3) == 1) slot_chain_modules(11, 6);
    if ((t >> 4 & 3) == 1) slot_chain_modules(15, 6);
    else if ((t >> 4 & 3) == 2 && chain_read(&b) != 0) {
        log_printf(stderr, "GetServantixMemoryModules: Can't get sec proc id\n");
        return -1;
    }
    return 0;
}

int GetTablixLMemoryModules() {
    uint8_t b;
    if (request_slot_scan_chain(&b) != 0) return -1;
    // Read only to get past it; slot_chain_board_modules goes straight to the module bytes.
    if (chain_read(&b) != 0) {
        log_printf(stderr, "GetTablixLMemoryModules: Can't get processor id\n");
        return -1;
    }
    return slot_chain_modules(9, 6);
}

int slot_chain_board_modules() {
    uint8_t b;
    if (request_slot_scan_chain(&b) != 0) return -1;
    return slot_chain_modules(9, 6);
}

int memory_board_slot9() {
    if (eisa_slot_product(9) == 0) return 0;   // slot object 9's board
    return ebda_pair_modules(9, 8, true);
}

int ebda_byte_modules() {
    uint32_t d;
    if (ebda_dword(EBDA_CONFIG, &d) != 0) return -1;
    for (int module = 1; module <= 4; ++module) {
        // Each byte is one module, the sum of two size codes: 0x33 is 4 + 4 = 8 MB.
        const uint8_t b = uint8_t(d >> (8 * (module - 1)));
        memodule_add(0, module, int32_t(code_mb(b >> 4) + code_mb(b & 0xF)) * 1024, 0, PLAIN, 1);
    }
    return 0;
}

int ebda_uniform_modules(int board) {
    uint32_t d;
    if (ebda_dword(EBDA_UNIFORM, &d) != 0) return -1;
    // Code 15 makes no modules at all, while code 0 still makes four of size 0.
    if ((d & 0xF) == 0xF) return 0;
    for (int module = 0; module < 4; ++module)
        memodule_add(board, module, int32_t(code_mb(d & 0xF)) * 1024, 0, PLAIN, 1);
    return 0;
}

int ebda_pair_modules(int board, int n, bool reversed) {
    uint32_t d;
    if (ebda_dword(EBDA_CONFIG, &d) != 0) return -1;
    static constexpr uint32_t field_mb[] = {0, 1, 4, 2};
    // Each module is the sum of two 2-bit fields. Reversed counts them from the top, so with n = 8
    // module 0 is bits 31 to 28 instead of bits 3 to 0. Two fields of code 2 make 4 + 4 = 8 MB.
    auto field = [&](int j) { return field_mb[(d >> (2 * (reversed ? 2 * n - 1 - j : j))) & 3]; };
    for (int m = 0; m < n; ++m) memodule_add(board, m, int32_t(field(2 * m) + field(2 * m + 1)) * 1024, 0, PLAIN, 1);
    return 0;
}

int ebda_bank_modules(int slot) {
    const int banks = eisa_slot_product(slot) == 0xFA1D ? 4 : 2;
    uint32_t d;
    uint8_t b;
    if (ebda_dword(EBDA_CONFIG, &d) != 0 || request_slot_scan_chain(&b) != 0 || chain_read(&b) != 0 ||
        chain_read(&b) != 0)
        return -1;
    // With bit 1 clear, bits 4 to 11 move up to bits 8 to 15 and bits 4 to 7 become 0: 0x0321
    // turns into 0x3201. This has to precede the bank loop, which takes one whole byte per bank.
    if (!(b & 2)) d = (d & ~0xFFF0u) | ((d >> 4 & 0xFF) << 8);
    for (int i = 0; i < 4; ++i)
        if (chain_read(&b) != 0) return -1;
    // The same move in the upper half, steered by the last of four more chain bytes: 0x03210000
    // turns into 0x32010000.
    if ((slot == 9 && !(b & 2)) || !(b & 5)) d = (d & ~0xFFF00000u) | ((d >> 20 & 0xFF) << 24);
    for (int bank = 0; bank < banks; ++bank) {
        const uint32_t mb = code_mb(d >> 4 & 0xF) + code_mb(d & 0xF);
        d >>= 8;
        // Banks 0 and 1 are modules 0 to 3 and 4 to 7 of board 0, banks 2 and 3 the same numbers
        // on the slot's board. A bank's size is split evenly over its four modules, in KB, so a 1
        // MB bank gives 256 each.
        const int board = bank < 2 ? 0 : slot, first = bank % 2 ? 4 : 0;
        for (int m = 0; m < 4; ++m) memodule_add(board, first + m, int32_t(mb * 1024 / 4), 0, PLAIN, 1);
    }
    return 0;
}

int memory_inventory() {
    if (smbios_present() && smbios_memory() == 1) return 0;
    // The table has to be loaded before either ROM reader looks at it. rom_module_table is tried
    // only when rom_board_modules gives -1.
    rom_tables_load();
    if (rom_table_present() && rom_board_modules() == 0) return 0;
    if (rom_table_present() && rom_module_table() == 0) return 0;
    if (eisa_ok() == EISA_NOT_OK) return 0;
    // The product number is the system board's (identifier bytes 3 and 4),
    // the number the table's rows are written in.
    switch (board_product_number()) {
    case 0x101: case 0x109: GetServantixMemoryModules(); break;
    case 0x401: GetTablixLMemoryModules(); break;
    case 0x1201: case 0x1301: slot_chain_board_modules(); break;
    case 0x501: case 0x509: case 0x511: case 0x519: memory_board_slot9(); break;
    case 0x601: case 0x609: case 0x621: case 0x629: case 0x639: case 0x641: ebda_byte_modules(); break;
    case 0x611: case 0x631: ebda_uniform_modules(0); break;
    case 0x1001: case 0x1009: case 0x1401: case 0x1409: ebda_pair_modules(0, 4, false); break;
    // The boards of EISA slots 9 and 13, wherever the slot map puts them.
    case 0x1501: ebda_bank_modules(eisa_physical_slot(9)); break;
    case 0x1509: case 0x1519: case 0x1529: ebda_bank_modules(eisa_physical_slot(13)); break;
    default: break;
    }
    return 0;
}
