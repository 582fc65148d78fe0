#include "agents/stdeq/pciwalk.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "agents/stdeq/findtext.h"
#include "agents/stdeq/romcalls.h"
#include "common/log.h"
#include "firmware/devio.h"
#include "platform/plat_fd.h"

namespace {

constexpr int BUSES = 256;  // every bus number a configuration read can name

// System boards without a routing table whose PCI devices sit at fixed
// places on bus 0 (slot 0: they only make the slot table non-empty).
struct builtin_board {
    const char *id;
    std::array<uint8_t, 2> devices;  // 0: none
};
constexpr builtin_board builtin_boards[] = {
    {"VRN0521", {11, 12}}, {"VRN0531", {11, 12}}, {"VRN0539", {12, 0}},
    {"VRN0801", {10, 11}}, {"VRN0811", {10, 0}},  {"VRN0541", {11, 12}},
};

// Recognised controllers behind a bridge: the bridge's record takes the
// controller's header. The id is the vendor in the low 16 bits and the
// device or subsystem id in the high 16 bits.
struct bridge_row {
    uint32_t id;
    uint8_t skip, special;
};
constexpr std::array<bridge_row, 18> bridge_rows = [] {
    std::array<bridge_row, 18> rows{};
    rows[0] = {0x168410B4, 1, 0};
    for (uint32_t i = 0; i < 16; ++i) rows[1 + i] = {(0x4030 + i) << 16 | 0x5A4E, 1, 0};
    rows[17] = {0xB0F35A4E, 0, 1};
    return rows;
}();

// The configuration headers read in this walk.
struct cached_header {
    int bus, device, function;
    uint8_t header[PCI_HEADER_SIZE];
};
class header_cache {
public:
    // 0 with the header; nonzero when no function answers there (its
    // header is then all 0xFF).
    int read(int bus, int device, int function, const uint8_t **header) {
        for (const cached_header &c : entries_)
            if (c.bus == bus && c.device == device && c.function == function) {
                *header = c.header;
                return pci_word(c.header, PCI_VENDOR) == 0xFFFF ? 3 : 0;
            }
        cached_header c{bus, device, function, {}};
        const int r = getRawPciCfg(bus, device, function, c.header);
        // A header cut short by a failed read is no device either.
        if (r != 0) std::memset(c.header, 0xFF, sizeof c.header);
        entries_.push_back(c);
        *header = entries_.back().header;
        return r;
    }
    void clear() { entries_.clear(); }

private:
    std::vector<cached_header> entries_;
};

struct walk_state {
    const std::vector<pci_slot_entry> &slots;
    header_cache cache;
    std::array<int, BUSES> inherited{};  // slot of the bridge in front of each bus
    std::array<bool, BUSES> skip{};
};

// The slot table's slot for bus / device, 0 when it names none.
int slot_of(const std::vector<pci_slot_entry> &slots, int bus, int device) {
    for (const pci_slot_entry &e : slots)
        if (int(e.bus) == bus && int(e.device) == device) return int(e.slot);
    return 0;
}

void routing_slots(std::vector<pci_slot_entry> *table) {
    int n = 0;
    getIRQRoutingTbl(nullptr, &n);
    if (n <= 0) return;
    std::vector<uint8_t> buf(size_t(n) * PCI_ROUTING_ENTRY);
    if (getIRQRoutingTbl(buf.data(), &n) != 0) return;
    for (int i = 0; i < n; ++i) {
        const uint8_t *e = &buf[size_t(i) * PCI_ROUTING_ENTRY];
        table->push_back({e[14], e[0], uint32_t(e[1] >> 3), uint32_t(e[1] & 7)});
    }
}

// One function block of the system board's EISA configuration: 0, or -1.
int slot0_function(uint8_t function, uint8_t block[EISA_FUNCTION_BLOCK]) {
    int fd = -1;
    if (open_file("/dev/vrnhealth/crom", O_RDWR, &fd) != 0) return -1;
    plat_fd node(fd);
    rom_call_regs regs;
    rom_call_clear(&regs);
    if (read_function_config(0, function, block, &regs, node) != 0 || rom_ah(regs) != 0) return -1;
    return 0;
}

// The built-in table of the system board and the slot map that the EISA
// configuration of slot 0 carries ("PCI=MAP" with free-form data: a length
// byte, then slot, bus and device/function bytes). -1 when slot 0 cannot be
// read.
int eisa_slots(std::vector<pci_slot_entry> *table) {
    uint8_t block[EISA_FUNCTION_BLOCK];
    if (slot0_function(0, block) != 0) return -1;
    char id[EISA_ID_TEXT + 1];
    eisa_id_text(block, id);
    for (const builtin_board &b : builtin_boards)
        if (std::strcmp(b.id, id) == 0)
            for (uint8_t d : b.devices)
                if (d) table->push_back({0, 0, d, 0});
    uint8_t record[EISA_SLOT_RECORD];
    if (read_slot_record(0, record) != 0) return -1;
    for (int f = int(record[6]) - 1; f >= 0; --f) {
        if (slot0_function(uint8_t(f), block) != 0) return -1;
        constexpr size_t TYPE_AT = 0x23, TYPE_LEN = 80, FREE_AT = 0x73, INFO_AT = 0x22;
        char type[TYPE_LEN + 1];
        std::memcpy(type, block + TYPE_AT, TYPE_LEN);
        type[TYPE_LEN] = '\0';
        char value[15];
        if (find_text(type, "PCI", 1, value, sizeof value) != 0 || std::strcmp(value, "MAP") != 0 ||
            !(block[INFO_AT] & 0x40))
            continue;
        // The map's entries stop at the block's end whatever its length byte says.
        const size_t room = (EISA_FUNCTION_BLOCK - FREE_AT - 1) / 3;
        const size_t n = std::min<size_t>(block[FREE_AT] / 3, room);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t *e = block + FREE_AT + 1 + 3 * i;
            table->push_back({e[0], e[1], uint32_t(e[2] >> 3), 0});
        }
        break;
    }
    return 0;
}

// The first device (function 0) on `bus` whose subsystem or vendor/device
// pair is `id`, or null.
const uint8_t *pci_nth_device(walk_state &w, int bus, uint32_t id) {
    for (int d = 0; d < 32; ++d) {
        const uint8_t *h;
        if (w.cache.read(bus, d, 0, &h) != 0) continue;
        if (pci_dword(h, PCI_SUBSYSTEM) == id || pci_dword(h, PCI_VENDOR) == id) return h;
    }
    return nullptr;
}

// The header a bridge's record carries: a recognised controller's behind
// it, else the bridge's own.
void pci_bridge_fixup(walk_state &w, pci_record &rec, const uint8_t bridge[PCI_HEADER_SIZE]) {
    std::memcpy(rec.header, bridge, PCI_HEADER_SIZE);
    if (pci_dword(bridge, PCI_VENDOR) == 0x09608086 && rec.function == 0) {
        const uint8_t *f1;
        if (w.cache.read(rec.bus, rec.device, 1, &f1) == 0 && pci_dword(f1, PCI_VENDOR) == 0x19608086 &&
            pci_dword(f1, PCI_SUBSYSTEM) == 0xC0005A4E) {
            std::memcpy(rec.header, f1, PCI_HEADER_SIZE);
            return;
        }
    }
    const int behind = bridge[PCI_SUBORDINATE_BUS];
    for (const bridge_row &row : bridge_rows)
        if (const uint8_t *h = pci_nth_device(w, behind, row.id)) {
            std::memcpy(rec.header, h, PCI_HEADER_SIZE);
            w.skip[bridge[PCI_SECONDARY_BUS]] = row.skip != 0;
            rec.special = row.special;
            return;
        }
}

void walk(walk_state &w, std::vector<pci_record> *records) {
    int highest = 0;
    for (const pci_slot_entry &e : w.slots) highest = std::max(highest, int(e.bus));
    for (int bus = 0; bus <= highest && bus < BUSES; ++bus) {
        if (w.skip[bus]) continue;
        for (int dev = 0; dev < 32; ++dev)
            for (int fn = 0; fn < 8; ++fn) {
                const uint8_t *cached;
                const int own = slot_of(w.slots, bus, dev);
                if (w.cache.read(bus, dev, fn, &cached) != 0) {
                    if (fn != 0) continue;
                    if (own) {
                        pci_record empty;
                        empty.bus = bus, empty.device = dev, empty.slot = own;
                        records->push_back(empty);
                    }
                    break;
                }
                // A copy: the fixup's reads move the cache.
                uint8_t h[PCI_HEADER_SIZE];
                std::memcpy(h, cached, sizeof h);
                pci_record rec;
                rec.bus = bus, rec.device = dev, rec.function = fn;
                rec.slot = own ? own : w.inherited[bus];
                rec.has_header = true;
                if (pci_is_bridge(h)) {
                    w.inherited[h[PCI_SECONDARY_BUS]] = rec.slot;
                    highest = std::max(highest, int(h[PCI_SUBORDINATE_BUS]));
                    try {
                        pci_bridge_fixup(w, rec, h);
                    } catch (const std::bad_alloc &) {
                        throw PCI_WALK_FIXUP_NO_MEMORY;
                    }
                } else {
                    std::memcpy(rec.header, h, PCI_HEADER_SIZE);
                }
                const bool multi = rec.function == 0 && (h[PCI_HEADER_TYPE] & 0x80);
                records->push_back(rec);
                if (fn == 0 && !multi) break;
            }
    }
}

}  // namespace

int pci_slot_table(bool eisa_machine, std::vector<pci_slot_entry> *table) {
    table->clear();
    routing_slots(table);
    if (table->empty() && eisa_machine && eisa_slots(table) != 0) return PCI_WALK_SLOT0_FAILED;
    return table->empty() ? PCI_WALK_NO_SLOTS : PCI_WALK_OK;
}

int pci_enumerate(bool eisa_machine, std::vector<pci_record> *records) {
    records->clear();
    try {
        std::vector<pci_slot_entry> slots;
        const int r = pci_slot_table(eisa_machine, &slots);
        if (r != PCI_WALK_OK) return r;
        walk_state w{slots, {}, {}, {}};
        walk(w, records);
        return PCI_WALK_OK;
    } catch (int code) {
        return code;
    } catch (const std::bad_alloc &) {
        return PCI_WALK_NO_MEMORY;
    }
}
