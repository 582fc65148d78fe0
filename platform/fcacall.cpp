/*
 * Issues the fibre channel driver's requests through plat_ioctl, so the same calls reach whichever
 * backend is active. The simple queries hand the caller's pointer straight to the driver. The
 * pass-through first copies request and data into low_buf memory, links them by 32-bit address,
 * and copies data back only after success.
 */
#include "platform/fcacall.h"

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

int fca_scsi_get_pci(int fd, uint8_t out[FCA_SCSI_PCI_SIZE]) {
    // The kernel writes the host's PCI name, up to 20 bytes, whatever
    // buffer the caller meant.
    uint8_t name[FCA_SCSI_PCI_KERNEL_SIZE] = {};
    const int rc = req(fd, FCA_SCSI_GET_PCI, name);
    // Copied whatever rc is: a request that wrote nothing leaves `out` all zero.
    std::memcpy(out, name, FCA_SCSI_PCI_SIZE);
    return rc;
}
int fca_pci_info_get(int fd, fca_pci_info *info) { return req(fd, FCA_GET_PCI_INFO, info); }
int fca_driver_version(int fd, uint32_t *word) { return req(fd, FCA_GET_DRIVER_VERSION, word); }

int fca_passthrough(int fd, uint32_t lc, uint32_t node, const fca_passthrough_req &r, void *data) {
    // A null `data` is accepted only with length 0; low_buf still maps a page then, so ok() holds
    // and the record carries a real address.
    if (r.length && !data) {
        errno = EFAULT;
        return -1;
    }
    // The driver reaches both the request and the data by 32-bit address.
    low_buf buf(data, r.length);
    // The record starts zeroed, so the fields not set below reach the driver as 0.
    low_buf record(nullptr, sizeof(fca_request));
    if (!buf.ok() || !record.ok()) {
        errno = ENOMEM;
        return -1;
    }
    auto *rq = static_cast<fca_request *>(record.data());
    std::memcpy(rq->cdb, r.cdb, sizeof rq->cdb);
    rq->bus = r.bus;
    rq->target = r.target;
    rq->length = r.length;
    rq->buf_addr = buf.addr();
    rq->mark = FCA_REQUEST_MARK;
    fca_ioctl_arg arg{};
    arg.lc = lc;
    arg.node = node;
    arg.request_addr = record.addr();
    const int rc = req(fd, FCA_PASSTHROUGH, &arg);
    const int saved = errno;
    if (rc >= 0) buf.copy_to(data, r.length);
    errno = saved;
    return rc;
}
