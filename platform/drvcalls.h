// The health driver's requests as typed calls, one per request. Each takes
// a descriptor of the node named in its prefix (opened with plat_open) and
// gives the driver's result: -1 with errno on failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "healthdrv.h"

// "/dev/vrnhealth/ccsm": health hardware.
int csm_fan_status(int fd, uint32_t *word);
int csm_temp_status(int fd, uint32_t *word);
int csm_ps_status(int fd, uint32_t *status, uint32_t *condition);
int csm_fan_masks_get(int fd, csm_fan_masks *masks);
int csm_eisa_util_get(int fd, csm_eisa_util *block);
int csm_csm_status(int fd, uint32_t *word);
int csm_capabilities(int fd, uint32_t *word);
// The size the PCI utilisation buffer needs (0: no PCI utilisation).
int csm_pci_util_size(int fd, uint32_t *size);
// Fills a PCI utilisation buffer of the size csm_pci_util_size gave.
int csm_pci_util_get(int fd, void *buf, uint32_t size);

// "/dev/vrnhealth/cecc": memory error logs.
int ecc_state(int fd, uint32_t *word);
int ecc_correction(int fd, uint32_t *word);
int ecc_mark_repaired(int fd, unsigned position);
int ecc_clear_entry(int fd, unsigned position);

// "/dev/vrnhealth/casr": ASR watchdog.
int asr_switch_off(int fd);
int asr_switch_on(int fd);
int asr_info_get(int fd, asr_info *info);
int asr_state(int fd, int32_t *word);
int asr_serviced(int fd, uint32_t *word);

// "/dev/vrnhealth/cevt": event log.
int evt_present(int fd, uint32_t *word);
int evt_header_get(int fd, evt_header *header);
// `buf` of `size` bytes starts with an evt_passthrough_head whose `total`
// is at most `size`; the reply overwrites it (see healthdrv.h).
int evt_passthrough(int fd, void *buf, size_t size);

// "/dev/vrnhealth/cdt": one command with its reply buffer of `reply_len`
// bytes. Any result but -1 means the reply holds the answer.
int cdt_command(int fd, uint16_t command, uint8_t unit, void *reply, uint32_t reply_len);

// "/dev/vrnhealth/cmca": machine-check status.
int mca_status_get(int fd, mca_status *status);
