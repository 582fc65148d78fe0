// Controller commands through either driver's pass-through call, and the
// identification of the controller in the poll context.
#pragma once

#include <cstdint>

#include "arxdrv.h"

// One controller command on the open node `fd` of driver `drv`: the reply
// of `len` bytes into `buf`. 0 on success; negative on failure; 99 for an
// identify-logical-drive reply with block size 0 on the nqdev driver.
int arx_command(int fd, arx_driver drv, uint8_t code, void *buf, uint16_t len, uint8_t unit, uint32_t block);

// Identifies the controller of the poll context and reads its
// configuration; 0, or -1 when the identify, a logical drive status or a
// configuration read fails.
int identify_controller();
