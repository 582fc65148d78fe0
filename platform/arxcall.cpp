/*
 * Wraps the controller drivers' requests as plat_ioctl calls, with the record's address as the
 * argument. Replies of nqdev_passthrough travel through a low_buf, whose address goes into the
 * record.
 */
#include "platform/arxcall.h"

#include <cerrno>
#include <cstring>

#include "platform/lowmem.h"
#include "platform/platform.h"
#include "platform/records.h"

namespace {
int req(int fd, unsigned long request, void *arg) {
    return plat_ioctl(fd, request, reinterpret_cast<unsigned long>(arg));
}
}  // namespace

int arx_passthrough(int fd, void *record) { return req(fd, ARX_PASSTHROUGH, record); }

int nqdev_passthrough(int fd, const nqdev_cdb &cdb, void *reply, uint16_t len) {
    low_buf buf(reply, len);
    if (!buf.ok()) {
        errno = ENOMEM;
        return -1;
    }
    nqdev_pass_record r{};
    r.cdb_length = NQDEV_CDB_LENGTH;
    r.control = NQDEV_CONTROL;
    std::memcpy(r.cdb, &cdb, sizeof r.cdb);
    r.buffer_len = len;
    r.buffer_addr = buf.addr();
    int rc = req(fd, NQDEV_PASSTHROUGH, &r);
    // Saved because copying the reply back could change errno, which the caller reads after a
    // failure.
    const int saved = errno;
    buf.copy_to(reply, len);
    errno = saved;
    return rc;
}

int ctlr_pci_info(int fd, arx_driver drv, uint8_t out[ARX_PCI_INFO_SIZE]) {
    // Cleared first, so a call that writes nothing leaves zeros rather than old bytes.
    std::memset(out, 0, ARX_PCI_INFO_SIZE);
    return req(fd, drv == DRV_ARX ? ARX_GET_PCI_INFO : NQDEV_GET_PCI_INFO, out);
}

int ctlr_driver_version(int fd, arx_driver drv, uint32_t *version) {
    uint8_t word[4] = {};
    int rc = req(fd, drv == DRV_ARX ? ARX_DRIVER_VERSION : NQDEV_GET_DRIVER_VERSION, word);
    // Stored only on success; the driver's word is little-endian.
    if (rc >= 0) *version = le32(word);
    return rc;
}
