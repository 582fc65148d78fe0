/*
 * Finds the disk nodes that the fibre channel driver answers on, numbers them, and lets callers
 * walk adapters and their controllers. fca_probe_devices fills and sorts the table in the shared
 * agent state; fca_assign_lc_node must run after it, since it recognises an adapter by
 * neighbouring entries with equal PCI locations. The two iterators keep no state: they go on from
 * the numbers in the previous record. The table stores plain descriptors, while the plat_fd
 * objects they came from are kept in held.
 */
#include "agents/fibre/devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "agents/fibre/state.h"
#include "agents/fibre/transport.h"
#include "common/log.h"
#include "firmware/pcislots.h"
#include "le_bytes.h"
#include "platform/fcacall.h"
#include "platform/plat_fd.h"
#include "platform/platform.h"

namespace {

fibre_devices &devs() { return fca().devices; }

void log_ioctl_error() { log_printf(stderr, "ioctl: %s\n", std::strerror(errno)); }

// Orders by bus, then device, then function: 1, 2, 3 gives 256 + 16 + 3 = 275. Device is below 32
// and function below 8, so no two locations share a key.
unsigned location_key(const fca_device &d) { return d.bus * 256u + d.device * 8u + d.function; }

bool same_location(const fca_device &a, const fca_device &b) {
    return a.bus == b.bus && a.device == b.device && a.function == b.function;
}

const fca_device *entry(uint8_t lc, uint8_t node) {
    for (const auto &d : devs().table)
        if (d.lc == lc && d.node == node) return &d;
    return nullptr;
}

struct board_model {
    uint32_t board_id;
    int model;
};
// A board id not listed here leaves the model at its default, 1.
constexpr board_model models[] = {
    {0x5A4E7200, 3},
    {0x5A4EA0EC, 2},
    {0x5A4EA0FC, 4},
};

}  // namespace

int fca_probe_devices() {
    fibre_devices &ds = devs();
    ds = fibre_devices{};
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const std::string path = std::string("/dev/sd") + letter;
        plat_fd fd(plat_open(path.c_str(), O_RDONLY));
        if (!fd.valid()) continue;
        uint8_t pci[FCA_SCSI_PCI_SIZE] = {};
        fca_pci_info info{};
        // Passed over without a log line, unlike a failure of the driver's own request below.
        if (fca_scsi_get_pci(fd, pci) < 0) continue;
        // A node of another SCSI driver does not know the driver's own
        // request: no command of this agent may reach it.
        if (fca_pci_info_get(fd, &info) < 0) {
            log_ioctl_error();
            continue;
        }
        fca_device d;
        d.fd = fd;
        d.path = path;
        d.bus = info.bus;
        // devfn packs the device above three function bits: 0x1A is device 3, function 2.
        d.device = uint8_t(info.devfn >> 3);
        d.function = uint8_t(info.devfn & 7);
        ds.table.push_back(d);
        ds.held.push_back(std::move(fd));
    }
    // Stability keeps the probe order within one adapter, which later becomes the node order. Only
    // the table is sorted, so held[i] need not belong to table[i].
    std::stable_sort(ds.table.begin(), ds.table.end(),
                     [](const fca_device &a, const fca_device &b) { return location_key(a) < location_key(b); });
    return int(ds.table.size());
}

// Entries at locations A, A, B get (lc, node) = (0, 0), (0, 1), (1, 0). Unsorted, a location met
// again later would count as a new adapter.
int fca_assign_lc_node() {
    std::vector<fca_device> &table = devs().table;
    int &host_count = devs().host_count;
    host_count = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        fca_device &d = table[i];
        int slot = 0;
        pci_slot_lookup(d.bus, d.device, d.function, &slot);
        d.slot = uint8_t(slot);
        if (i > 0 && same_location(d, table[i - 1])) {
            d.lc = table[i - 1].lc;
            d.node = uint8_t(table[i - 1].node + 1);
        } else {
            d.lc = uint8_t(host_count++);
            d.node = 0;
        }
    }
    return 0;
}

int fca_device_count() { return int(devs().table.size()); }
const fca_device &fca_device_at(int i) { return devs().table.at(size_t(i)); }
int fca_host_count() { return devs().host_count; }

std::string fca_node_path(int fd) {
    for (const auto &d : devs().table)
        if (d.fd == fd) return d.path;
    return "?";
}

// Adapter numbers run from 0 without gaps, so the next one is prev->lc + 1. The first match in the
// table is the adapter's node 0.
std::optional<fca_host_record> fca_next_host(const fca_host_record *prev) {
    for (int lc = prev ? prev->lc + 1 : 0; lc < devs().host_count; ++lc)
        for (const auto &d : devs().table)
            if (d.lc == lc) return fca_host_record{d.fd, d.lc, d.node, d.slot};
    return std::nullopt;
}

int fca_handle_alive(const fca_handle &h) {
    uint8_t pci[FCA_SCSI_PCI_SIZE] = {};
    return fca_scsi_get_pci(h.fd, pci) < 0 ? 0 : 1;
}

std::optional<fca_handle> fca_next_ctlr(const fca_host_record &host, const fca_handle *prev, uint8_t *subsys,
                                        int *last_result) {
    int result = 0;
    int count = 0;
    // Nodes of one adapter are numbered from 0, so their count is also the upper bound of the
    // search.
    for (const auto &d : devs().table) count += d.lc == host.lc;
    for (int node = prev ? prev->node + 1 : 0; node < count; ++node) {
        const fca_device *d = entry(host.lc, uint8_t(node));
        if (!d) continue;
        const fca_handle h{d->fd, d->lc, d->node};
        if (!fca_handle_alive(h)) {
            // Wipes the failure of an earlier node, as the result must describe the last attempt.
            result = 0;
            continue;
        }
        // Cleared for each node, so nothing from a failed attempt mixes with the next controller's
        // reply.
        std::memset(subsys, 0, FCA_SUBSYS_LEN);
        fca_cmd_block blk;
        blk.code = FCA_CMD_SENSE_SUBSYS;
        blk.length = FCA_SUBSYS_LEN;
        result = FcaPassthrough(&h, blk, subsys);
        if (result == 0) {
            if (last_result) *last_result = 0;
            return h;
        }
    }
    if (last_result) *last_result = result;
    return std::nullopt;
}

// Neither request is essential: a failure is logged and the block keeps its default model.
fca_host_info_block fca_host_info(const fca_host_record &host) {
    fca_host_info_block out;
    uint32_t version = 0;
    if (fca_driver_version(host.fd, &version) >= 0)
        log_printf(stderr, "Varnel FCP-SCSI Driver version = %d.%d.%d\n", fca_version_major(version),
                   fca_version_minor(version), fca_version_revision(version));
    else
        log_ioctl_error();
    fca_pci_info info{};
    if (fca_pci_info_get(host.fd, &info) < 0) {
        log_ioctl_error();
    } else {
        const uint32_t id = le32(info.board_id);
        auto it = std::find_if(std::begin(models), std::end(models), [&](const board_model &m) { return m.board_id == id; });
        if (it != std::end(models)) out.model = it->model;
        else log_printf(stderr, "Unknown controller 0x%x\n", id);
    }
    // No request of the driver gives the adapter's world wide name.
    out.wwn = std::string(16, '0');
    return out;
}
