// The transport to the array controllers and the enclosure processors
// behind them: one controller command or one SCSI command block per call,
// through the driver's pass-through request on the controller's own disk
// node, with each failure reported once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "agents/fibre/devices.h"

// A controller command as a command routine fills it.
struct fca_cmd_block {
    uint8_t code = 0;
    uint8_t unit = 0;            // request byte 1
    uint8_t param[4] = {};       // request bytes 2 to 5
    int16_t drive = 0;           // the request's word at 18
    uint32_t length = 0;         // transfer length in bytes (at most 65535)
};

// An enclosure command: the SCSI block padded to 16 bytes with its length
// in byte 15, and the SCSI bus it goes to.
struct fca_scsi_block {
    uint8_t cdb[16] = {};
    uint16_t bus = 0;
};

// What command 0x50 gives for a unit the controller reports as not
// configured, told apart from a failing controller.
constexpr int FCA_UNIT_NOT_CONFIGURED = -2;

// Sends one controller command; `reply` (blk.length bytes) gets the answer.
// Command 0x50 first checks with 0x12 that its unit is configured
// (FCA_UNIT_NOT_CONFIGURED when it is not). 0, or a negative result on
// failure, when `reply` is left as the caller had it.
int FcaPassthrough(const fca_handle *h, const fca_cmd_block &blk, void *reply);
// Sends one enclosure command of `length` bytes into `reply`. 0, or a
// negative result on failure (reply untouched); the first failure of the
// process is logged.
int FcaScsiPassthrough(const fca_handle *h, const fca_scsi_block &blk, uint32_t length, void *reply);
// The driver's pass-through request for `unit`'s command 0x12 of `length`
// bytes straight into `reply`; the driver's result.
int bmic_dispatch(int fd, uint8_t unit, void *reply, uint32_t length);
// 1 when this failure (command, descriptor, adapter, node) has not been
// seen before or the table of remembered failures is full, else 0.
int fca_error_seen(uint8_t command, int fd, uint8_t lc, uint8_t node);
