// Automatic server recovery: the watchdog's state and the recovery
// settings kept in firmware variables, published as health/asr, with the
// sets that change them.
#pragma once

#include "obj_image.h"

// 1 state unknown, 2 not available, 3 off, 4 on.
int asr_status();
// Switches the watchdog off (3) or on (4), starting the recovery daemon
// when the driver does not service the watchdog itself. 0 or -1.
int asr_set_status(int state);
// The recovery condition (1-4) from the reset action, reboot count and
// reboot limit.
int asr_condition(int reset, int count, int limit);
// Set callback of every writable item of health/asr.
int asr_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len);
// Where the reboot count that the recovery trap last reported is kept, so that one
// recovery raises one trap however often the agent starts.
constexpr const char *ASR_REPORTED_FILE = "/var/spool/varnel/health/asr_recovery";
