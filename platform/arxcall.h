// The drive-array controller drivers' calls (include/arxdrv.h) on a node
// opened with plat_open. Each gives the driver's result: -1 with errno on
// failure.
#pragma once

#include <cstdint>

#include "arxdrv.h"

// arx: the whole pass-through record (arx_pass_size bytes) in place.
int arx_passthrough(int fd, void *record);
// nqdev: the command descriptor and the caller's reply buffer of `len`
// bytes, which gets what the driver wrote, also when the call fails.
int nqdev_passthrough(int fd, const nqdev_cdb &cdb, void *reply, uint16_t len);
// PCI location: out[0] bus, out[1] device << 3 | function.
int ctlr_pci_info(int fd, arx_driver drv, uint8_t out[ARX_PCI_INFO_SIZE]);
// Driver version: major << 16 | minor << 8 | build.
int ctlr_driver_version(int fd, arx_driver drv, uint32_t *version);
