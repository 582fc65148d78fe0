// The fibre channel driver's requests on a SCSI disk node (include/fcadrv.h)
// as typed calls. Each takes a descriptor from plat_open and gives the
// driver's result: negative on failure (-1 with errno from the system).
#pragma once

#include <cstddef>
#include <cstdint>

#include "fcadrv.h"

// SCSI_IOCTL_GET_PCI: answers only for nodes of a PCI SCSI host.
int fca_scsi_get_pci(int fd, uint8_t out[FCA_SCSI_PCI_SIZE]);
int fca_pci_info_get(int fd, fca_pci_info *info);
int fca_driver_version(int fd, uint32_t *word);

// One pass-through request as the caller describes it; the call builds the
// driver's record with the buffer's address.
struct fca_passthrough_req {
    uint8_t cdb[FCA_CDB_SIZE] = {};
    uint16_t bus = 0;
    uint16_t target = 0;
    uint32_t length = 0;               // bytes of `data`
};
// Sends `req` to adapter `lc`, node `node` through the descriptor `fd`.
// `data` (req.length bytes) goes to the driver and, only when the request
// succeeded, gets what the driver put in it.
int fca_passthrough(int fd, uint32_t lc, uint32_t node, const fca_passthrough_req &req, void *data);
