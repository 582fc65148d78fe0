/*
 * Takes the PCI inventory once. readPciInfo walks the devices into records, notes which physical
 * slots they occupy, decodes each record and puts it in a circular list, adding its bus to the
 * shared segment on the way. pci_slot_objects then goes round that list and makes the slot,
 * function and memory objects. The occupancy marks stay in the agent state, where the two query
 * functions at the end read them.
 */
#include "agents/stdeq/pci.h"

#include <cstring>
#include <string>
#include <vector>

#include "agents/stdeq/builders.h"
#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/pcidecode.h"
#include "agents/stdeq/pciwalk.h"
#include "agents/stdeq/shm.h"
#include "agents/stdeq/smbios.h"
#include "agents/stdeq/state.h"
#include "common/agent.h"
#include "common/objkit.h"
#include "common/log.h"
#include "common/queue.h"
#include "le_bytes.h"

namespace {

// Two records are equal when bus and device are; the first sorts before the
// second only when both its bus and its device are smaller. Walk order
// therefore stays, and the functions of one device keep their order.
int pci_device_cmp(const void *elem, const void *stored) {
    const auto *a = static_cast<const pci_record *>(elem), *b = static_cast<const pci_record *>(stored);
    if (a->bus == b->bus && a->device == b->device) return 0;
    // Bus 1 device 2 against bus 0 device 9 gives 1, and so does the reverse comparison, so the
    // result does not order records by number.
    return a->bus < b->bus && a->device < b->device ? -1 : 1;
}

// The list's nodes, freed whatever way the inventory ends.
struct device_list {
    queue_t q = nullptr;
    ~device_list() {
        while (q) queue_remove(&q, Q_HEAD);
    }
};

}  // namespace

void pci_bus_list_add(seheshm *seg, int bus) {
    int n = seg->pci_bus_count < 0 ? 0 : seg->pci_bus_count > SEHESHM_MAX_BUSES ? SEHESHM_MAX_BUSES
                                                                              : seg->pci_bus_count;
    // Ascending as bus numbers: one above 127 is stored as its byte (a
    // reader of signed bytes takes it as the end of the list).
    auto listed = [&](int i) { return int(uint8_t(seg->pci_bus[i])); };
    int at = 0;
    while (at < n && listed(at) < bus) ++at;
    // Tested before the full check, so a bus already listed is accepted quietly even when the list
    // has no room left.
    if (at < n && listed(at) == bus) return;
    if (n == SEHESHM_MAX_BUSES) {
        log_printf(stderr, "readPciInfo: PCI bus %d left out of the shared bus list (it holds %d)\n", bus,
                   SEHESHM_MAX_BUSES);
        return;
    }
    // Opens a gap at the insertion point; the ranges overlap, hence memmove. Adding 3 to 0, 2, 5
    // finds at = 2, moves the 5 up by one and leaves 0, 2, 3, 5 with a count of 4.
    std::memmove(seg->pci_bus + at + 1, seg->pci_bus + at, size_t(n - at));
    seg->pci_bus[at] = int8_t(uint8_t(bus));
    seg->pci_bus_count = int8_t(n + 1);
}

namespace {

void mark_slots(const std::vector<pci_record> &records) {
    std::memset(se().pci.slot_used, 0, sizeof se().pci.slot_used);
    se().pci.any_slot = false;
    for (const pci_record &r : records) {
        // Slot 0 means the record has no physical slot. A number above 16 still sets any_slot but
        // marks no entry: slot 20 makes pci_any_slot_occupied give 1 and pci_slot_occupied(20)
        // give 0.
        if (r.slot == 0) continue;
        se().pci.any_slot = true;
        if (r.slot >= 1 && r.slot <= PCI_OCCUPANCY_SLOTS) se().pci.slot_used[r.slot] = true;
    }
}

// Codes other than the two known here become 1. That differs from the 2 pcislot_fill stores when
// SMBIOS has no structure for the slot.
int32_t slot_speed(uint8_t type) { return type == 6 ? 3 : type == 0x0E ? 4 : 1; }
int32_t slot_width(uint8_t width) { return width == 5 ? 3 : width == 6 ? 4 : 1; }

using pcislot_k = kit_kind<"stdeq", "pcislot">;
using pcifunc_k = kit_kind<"stdeq", "pcifunc">;
using pcimem_k = kit_kind<"stdeq", "pcimem">;

void pcislot_fill(kit_object<pcislot_k> o, const pci_record &r) {
    o.set("vrnSePciSlotBusNumberIndex", r.bus);
    o.set("vrnSePciSlotDeviceNumberIndex", r.device);
    o.set("vrnSePciPhysSlot", r.slot);
    o.set_raw("vrnSePciSlotSubSystemID", r.subsystem, sizeof r.subsystem);
    o.set_text("vrnSePciSlotBoardName", r.board_name.c_str());
    // These defaults stay when SMBIOS is absent or does not know the slot. The two lookups are
    // independent, so a slot may get its extended information without a speed and width, or the
    // other way round.
    int32_t width = 2, speed = 2, extended = 0;
    if (smbios_present()) {
        smbios_struct s;
        if (smbios_pci_slot(uint8_t(r.slot), &s)) {
            speed = slot_speed(s.byte(5));
            width = slot_width(s.byte(6));
        }
        if (smbios_oem_record(uint8_t(r.slot), &s)) {
            // Bytes 6 to 9 form one little-endian number: 1, 2, 0, 0 make 0x201.
            const uint8_t v[4] = {s.byte(6), s.byte(7), s.byte(8), s.byte(9)};
            extended = int32_t(le32(v));
        }
    }
    o.set("vrnSePciSlotWidth", width);
    o.set("vrnSePciSlotSpeed", speed);
    o.set("vrnSePciSlotExtendedInfo", extended);
}

void pcifunc_fill(kit_object<pcifunc_k> o, const pci_record &r) {
    o.set("vrnSePciFunctBusNumberIndex", r.bus);
    o.set("vrnSePciFunctDeviceNumberIndex", r.device);
    o.set("vrnSePciFunctIndex", r.function);
    // The class code's three bytes, then the description's first letter.
    const uint8_t code[4] = {r.class_code[0], r.class_code[1], r.class_code[2],
                             uint8_t(r.class_desc.empty() ? 0 : r.class_desc[0])};
    o.set_raw("vrnSePciFunctClassCode", code, sizeof code);
    o.set_text("vrnSePciFunctClassDescription", r.class_desc.c_str());
    o.set("vrnSePciFunctDeviceID", r.device_id);
    o.set("vrnSePciFunctVendorID", r.vendor_id);
    o.set("vrnSePciFunctRevID", r.revision);
    o.set("vrnSePciFunctIntLine", r.int_line);
    o.set("vrnSePciFunctDevStatus", r.state);
}

void pcimem_fill(kit_object<pcimem_k> o, const pci_record &r, int n) {
    o.set("vrnSePciMemoryBusNumberIndex", r.bus);
    o.set("vrnSePciMemoryDeviceNumberIndex", r.device);
    o.set("vrnSePciMemoryFunctionIndex", r.function);
    o.set("vrnSePciMemoryIndex", n);
    // The item holds 32 bits: the lower half of a range above 4 GiB.
    o.set("vrnSePciMemoryBaseAddr", int32_t(uint32_t(r.ranges[size_t(n)].base)));
    o.set("vrnSePciMemoryType", r.ranges[size_t(n)].type);
    o.set("vrnSePciMemorySize", 0);
}

int pci_slot_objects(queue_t *list) {
    // The list is circular, so an empty one has to be turned away before the do loop, which visits
    // a node first and stops on coming back to the head.
    if (!*list) return 0;
    queue_node *at = *list;
    do {
        const auto *r = static_cast<const pci_record *>(at->data);
        // Advanced before the record is used, because the continue below jumps straight to the
        // loop's condition and would otherwise stay on the same node.
        at = at->next;
        const std::string slot = "stdeq/pcislot." + std::to_string(r->bus) + "." + std::to_string(r->device);
        // Functions of one device share a slot object, filled from the first record met: functions
        // 0 and 1 with headers make one pcislot and two pcifunc objects.
        if (!find_obj(&obj_list, 0, slot.c_str())) {
            const kit_object<pcislot_k> o(pcislot_object(1, r->bus, r->device));
            if (!o) return -1;
            pcislot_fill(o, *r);
            pcislot_object(0, r->bus, r->device);
        }
        // A record without a header gets its slot object only.
        if (!r->has_header) continue;
        const kit_object<pcifunc_k> f(pcifunc_object(1, r->bus, r->device, r->function));
        if (!f) return -1;
        pcifunc_fill(f, *r);
        pcifunc_object(0, r->bus, r->device, r->function);
        for (int n = 0; n < int(r->ranges.size()); ++n) {
            const kit_object<pcimem_k> m(pcimem_object(1, r->bus, r->device, r->function, n));
            if (!m) return -1;
            pcimem_fill(m, *r, n);
            pcimem_object(0, r->bus, r->device, r->function, n);
        }
    } while (at != *list);
    return 0;
}

}  // namespace

int readPciInfo() {
    if (se().pci.done) return 0;
    // Set before the walk, so a failed inventory is not tried again: the first call reports the
    // failure and later ones give 0.
    se().pci.done = true;
    std::vector<pci_record> records;
    const int walked = pci_enumerate(eisa_check() == 0, &records);
    // Marked before the walk's result is looked at, so even a walk that failed leaves marks for
    // the records it did collect, and old marks are cleared in every case.
    mark_slots(records);
    if (walked == PCI_WALK_NO_SLOTS) return 0;
    if (walked != PCI_WALK_OK) return -1;
    device_list list;
    seheshm *seg = shm_segment();
    for (pci_record &r : records) {
        // Decoding comes before the insertion and the object making, which take their values from
        // the decoded record.
        decodeRawPciInfo(r);
        if (!queue_insert_sorted(&list.q, &r, pci_device_cmp)) return 3;
        if (seg) pci_bus_list_add(seg, r.bus);
    }
    return pci_slot_objects(&list.q) == 0 ? 0 : -1;
}

// The range test comes first because the slot number is used directly as an array index.
int pci_slot_occupied(int slot) { return slot >= 1 && slot <= PCI_OCCUPANCY_SLOTS && se().pci.slot_used[slot] ? 1 : 0; }
int pci_any_slot_occupied() { return se().pci.any_slot ? 1 : 0; }

