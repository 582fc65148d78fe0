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
#include "common/catobj.h"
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
    if (at < n && listed(at) == bus) return;
    if (n == SEHESHM_MAX_BUSES) {
        log_printf(stderr, "readPciInfo: PCI bus %d left out of the shared bus list (it holds %d)\n", bus,
                   SEHESHM_MAX_BUSES);
        return;
    }
    std::memmove(seg->pci_bus + at + 1, seg->pci_bus + at, size_t(n - at));
    seg->pci_bus[at] = int8_t(uint8_t(bus));
    seg->pci_bus_count = int8_t(n + 1);
}

namespace {

void mark_slots(const std::vector<pci_record> &records) {
    std::memset(se().pci.slot_used, 0, sizeof se().pci.slot_used);
    se().pci.any_slot = false;
    for (const pci_record &r : records) {
        if (r.slot == 0) continue;
        se().pci.any_slot = true;
        if (r.slot >= 1 && r.slot <= PCI_OCCUPANCY_SLOTS) se().pci.slot_used[r.slot] = true;
    }
}

int32_t slot_speed(uint8_t type) { return type == 6 ? 3 : type == 0x0E ? 4 : 1; }
int32_t slot_width(uint8_t width) { return width == 5 ? 3 : width == 6 ? 4 : 1; }

void pcislot_fill(mib_obj *o, const pci_record &r) {
    obj_set_int(o, 0, r.bus);
    obj_set_int(o, 1, r.device);
    obj_set_int(o, 2, r.slot);
    obj_set_raw(o, 3, r.subsystem, sizeof r.subsystem);
    obj_set_text(o, 4, r.board_name.c_str());
    int32_t width = 2, speed = 2, extended = 0;
    if (smbios_present()) {
        smbios_struct s;
        if (smbios_pci_slot(uint8_t(r.slot), &s)) {
            speed = slot_speed(s.byte(5));
            width = slot_width(s.byte(6));
        }
        if (smbios_oem_record(uint8_t(r.slot), &s)) {
            const uint8_t v[4] = {s.byte(6), s.byte(7), s.byte(8), s.byte(9)};
            extended = int32_t(le32(v));
        }
    }
    obj_set_int(o, 5, width);
    obj_set_int(o, 6, speed);
    obj_set_int(o, 7, extended);
}

void pcifunc_fill(mib_obj *o, const pci_record &r) {
    obj_set_int(o, 0, r.bus);
    obj_set_int(o, 1, r.device);
    obj_set_int(o, 2, r.function);
    // The class code's three bytes, then the description's first letter.
    const uint8_t code[4] = {r.class_code[0], r.class_code[1], r.class_code[2],
                             uint8_t(r.class_desc.empty() ? 0 : r.class_desc[0])};
    obj_set_raw(o, 3, code, sizeof code);
    obj_set_text(o, 4, r.class_desc.c_str());
    obj_set_int(o, 5, r.device_id);
    obj_set_int(o, 6, r.vendor_id);
    obj_set_int(o, 7, r.revision);
    obj_set_int(o, 8, r.int_line);
    obj_set_int(o, 9, r.state);
}

void pcimem_fill(mib_obj *o, const pci_record &r, int n) {
    obj_set_int(o, 0, r.bus);
    obj_set_int(o, 1, r.device);
    obj_set_int(o, 2, r.function);
    obj_set_int(o, 3, n);
    // The item holds 32 bits: the lower half of a range above 4 GiB.
    obj_set_int(o, 4, int32_t(uint32_t(r.ranges[size_t(n)].base)));
    obj_set_int(o, 5, r.ranges[size_t(n)].type);
    obj_set_int(o, 6, 0);
}

int pci_slot_objects(queue_t *list) {
    if (!*list) return 0;
    queue_node *at = *list;
    do {
        const auto *r = static_cast<const pci_record *>(at->data);
        at = at->next;
        const std::string slot = "stdeq/pcislot." + std::to_string(r->bus) + "." + std::to_string(r->device);
        if (!find_obj(&obj_list, 0, slot.c_str())) {
            mib_obj *o = pcislot_object(1, r->bus, r->device);
            if (!o) return -1;
            pcislot_fill(o, *r);
            pcislot_object(0, r->bus, r->device);
        }
        if (!r->has_header) continue;
        mib_obj *f = pcifunc_object(1, r->bus, r->device, r->function);
        if (!f) return -1;
        pcifunc_fill(f, *r);
        pcifunc_object(0, r->bus, r->device, r->function);
        for (int n = 0; n < int(r->ranges.size()); ++n) {
            mib_obj *m = pcimem_object(1, r->bus, r->device, r->function, n);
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
    se().pci.done = true;
    std::vector<pci_record> records;
    const int walked = pci_enumerate(eisa_check() == 0, &records);
    mark_slots(records);
    if (walked == PCI_WALK_NO_SLOTS) return 0;
    if (walked != PCI_WALK_OK) return -1;
    device_list list;
    seheshm *seg = shm_segment();
    for (pci_record &r : records) {
        decodeRawPciInfo(r);
        if (!queue_insert_sorted(&list.q, &r, pci_device_cmp)) return 3;
        if (seg) pci_bus_list_add(seg, r.bus);
    }
    return pci_slot_objects(&list.q) == 0 ? 0 : -1;
}

int pci_slot_occupied(int slot) { return slot >= 1 && slot <= PCI_OCCUPANCY_SLOTS && se().pci.slot_used[slot] ? 1 : 0; }
int pci_any_slot_occupied() { return se().pci.any_slot ? 1 : 0; }

