// Discovery of the fibre channel host adapters and the array controllers
// behind them: every SCSI disk node the fibre channel driver answers on is
// one controller; the disk nodes of one PCI function are one host adapter.
// The table is made once at start and fixed from then on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fcadrv.h"

// One disk node of this driver, in the sorted order: its descriptor, the
// adapter's PCI location, the adapter number `lc` (from 0, by PCI
// location), the node's number behind its adapter (from 0, in probe
// order) and the adapter's slot ("/proc/vrnpci", 0 when unknown).
struct fca_device {
    int fd = -1;
    std::string path;
    uint8_t bus = 0, device = 0, function = 0;
    uint8_t lc = 0, node = 0, slot = 0;
};

struct fca_host_record {
    int fd;
    uint8_t lc, node, slot;   // node of the adapter's first disk node
};

struct fca_handle {
    int fd;
    uint8_t lc, node;
};

// What the agent learns about an adapter.
struct fca_host_info_block {
    int model = 1;            // 1 other, 2..4 by board id
    int status = 2;
    std::string wwn;          // 16 upper-case hex digits
};

// Opens "/dev/sda".."/dev/sdz" and keeps, sorted by PCI location (ties in
// probe order), every node that answers SCSI_IOCTL_GET_PCI and the
// driver's PCI information request. The number of entries.
int fca_probe_devices();
// Numbers the entries (lc, node) and gives each its adapter's slot. 0.
int fca_assign_lc_node();
int fca_device_count();
const fca_device &fca_device_at(int i);
int fca_host_count();
// The disk node of a descriptor of the table ("?" for any other).
std::string fca_node_path(int fd);

// The adapter after `prev` (the first without), or none when none is left.
std::optional<fca_host_record> fca_next_host(const fca_host_record *prev);

// The next controller of `host` after `prev` (the first without) that
// answers: its handle, with its subsystem information (command 0x66) in
// `subsys` (FCA_SUBSYS_LEN bytes). Nodes that no longer answer or fail the
// command are passed over. None when no controller is left; *last_result
// then holds the result of the last attempt (0 when the last node did not
// answer or none was tried).
std::optional<fca_handle> fca_next_ctlr(const fca_host_record &host, const fca_handle *prev, uint8_t *subsys,
                                        int *last_result);
// 1 when the handle's node still answers SCSI_IOCTL_GET_PCI, else 0.
int fca_handle_alive(const fca_handle &h);
// Model, status and world wide name of an adapter; logs the driver's
// version.
fca_host_info_block fca_host_info(const fca_host_record &host);
