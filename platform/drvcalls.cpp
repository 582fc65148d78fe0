/*
 * Passes each typed call on to plat_ioctl, mostly with the caller's own buffer as the argument, so
 * the driver writes straight into it. The calls that need more check sizes first, setting errno to
 * EINVAL without reaching the driver, or go through a buffer of their own.
 */
#include "platform/drvcalls.h"

#include <cerrno>

#include "platform/lowmem.h"
#include "platform/platform.h"
#include "platform/records.h"

namespace {
int req(int fd, unsigned long request, void *arg) {
    return plat_ioctl(fd, request, reinterpret_cast<unsigned long>(arg));
}
}  // namespace

int csm_fan_status(int fd, uint32_t *word) { return req(fd, CSM_GET_FAN_STATUS, word); }
int csm_temp_status(int fd, uint32_t *word) { return req(fd, CSM_GET_TEMP_STATUS, word); }

int csm_ps_status(int fd, uint32_t *status, uint32_t *condition) {
    // The driver gets the caller's two values as one pair; they are replaced only on success, so a
    // failed call leaves them as they were.
    uint32_t words[2] = {*status, *condition};
    int rc = req(fd, CSM_GET_PS_STATUS, words);
    if (rc >= 0) {
        *status = words[0];
        *condition = words[1];
    }
    return rc;
}

int csm_fan_masks_get(int fd, csm_fan_masks *masks) { return req(fd, CSM_GET_FAN_MASKS, masks); }
int csm_eisa_util_get(int fd, csm_eisa_util *block) { return req(fd, CSM_GET_EISA_UTIL, block); }
int csm_csm_status(int fd, uint32_t *word) { return req(fd, CSM_GET_CSM_STATUS, word); }
int csm_capabilities(int fd, uint32_t *word) { return req(fd, CSM_GET_CAPABILITIES, word); }

int csm_pci_util_size(int fd, uint32_t *size) {
    *size = PCI_UTIL_SIZE_QUERY;
    return req(fd, CSM_GET_PCI_UTIL, size);
}

int csm_pci_util_get(int fd, void *buf, uint32_t size) {
    // The size is written into the first word of `buf`, so a buffer too small for the head is
    // refused before that write.
    if (size < sizeof(csm_pci_util_head)) {
        errno = EINVAL;
        return -1;
    }
    // A word 0 left at the size-query value would turn the call into a query.
    put_le32(buf, size);
    return req(fd, CSM_GET_PCI_UTIL, buf);
}

int ecc_state(int fd, uint32_t *word) { return req(fd, ECC_GET_STATE, word); }
int ecc_correction(int fd, uint32_t *word) { return req(fd, ECC_GET_CORRECTION, word); }
// Here the position itself is the argument, not the address of a word.
int ecc_mark_repaired(int fd, unsigned position) { return plat_ioctl(fd, ECC_MARK_REPAIRED, position); }
int ecc_clear_entry(int fd, unsigned position) { return plat_ioctl(fd, ECC_CLEAR_ENTRY, position); }

int asr_switch_off(int fd) { return plat_ioctl(fd, ASR_OFF, 0); }
int asr_switch_on(int fd) { return plat_ioctl(fd, ASR_ON, 0); }
int asr_info_get(int fd, asr_info *info) { return req(fd, ASR_GET_INFO, info); }
int asr_state(int fd, int32_t *word) { return req(fd, ASR_GET_STATE, word); }
int asr_serviced(int fd, uint32_t *word) { return req(fd, ASR_GET_SERVICED, word); }

int evt_present(int fd, uint32_t *word) { return req(fd, EVT_PRESENT, word); }
int evt_header_get(int fd, evt_header *header) { return req(fd, EVT_JALOG, header); }

int evt_passthrough(int fd, void *buf, size_t size) {
    // The size is tested first, so that reading the total stays inside the buffer. The total must
    // then cover at least the head and at most `size`: with 64 bytes given, a total of 65 is
    // refused.
    if (size < sizeof(evt_passthrough_head) || le32(buf) > size || le32(buf) < sizeof(evt_passthrough_head)) {
        errno = EINVAL;
        return -1;
    }
    return req(fd, EVT_PASSTHROUGH, buf);
}

int cdt_command(int fd, uint16_t command, uint8_t unit, void *reply, uint32_t reply_len) {
    // The driver writes to this buffer, whose address goes into the record, and not to `reply`.
    low_buf low(reply, reply_len);
    if (!low.ok()) {
        errno = ENOMEM;
        return -1;
    }
    cdt_record rec{reply_len, command, unit, 0, low.addr()};
    int rc = plat_ioctl(fd, CDT_COMMAND, reinterpret_cast<unsigned long>(&rec));
    // Only -1 means no answer; any other result, even another negative one, still has its reply
    // copied back.
    if (rc != -1) low.copy_to(reply, reply_len);
    return rc;
}

int mca_status_get(int fd, mca_status *status) { return req(fd, MCA_GET_STATUS, status); }
