// The writable items of sinfo: the reboot request (vrnSiReboot and
// vrnSiRebootFlags), the rack items, and the form factor, which refuses
// every set. Whether reboots are offered is decided once, when sinfo is
// made, from -s and -r and a search for the system configuration
// partition.
#pragma once

#include <cstdint>

#include "common/obj.h"

// Request values of vrnSiReboot.
constexpr int32_t REBOOT_PARTITION = 4, REBOOT_NORMAL = 5, REBOOT_HALT = 6;
// Request values of vrnSiRebootFlags: these two ask for the system
// partition, this one also halts; every other value is an ordinary reboot.
constexpr int32_t REBOOT_FLAGS_PARTITION = 0x10, REBOOT_FLAGS_PARTITION_ALT = 0x14, REBOOT_FLAGS_HALT = 0x20;

// Puts the reboot items of a new sinfo in place: offered (3 and 10, or 2
// and 14 with a system partition) when -s and -r are both OK, else 1 and 0.
void reboot_items_init(mib_obj *sinfo);
// The capability set-up: firmware variables, then the partition search. 0.
int reboot_setup(mib_obj *sinfo);

// The set callback of sinfo's writable items: 0 accepted, -1 refused.
int sinfo_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len);
int reboot_set(int phase, mib_obj *sinfo, int32_t value);
int reboot_flags_set(int phase, mib_obj *sinfo, int32_t value);
