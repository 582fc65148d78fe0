// The agent's own objects: the settable poll frequency, the module
// description and the MIB revision.
#pragma once

#include "obj_image.h"

// health/OsCommon with the poll period, then health/OsCommonModule.0. 0, or
// -1 when health/OsCommon cannot be created.
int oscommon_init();
// health/health_rev: 1.10. 0, or -1 when it cannot be created.
int health_rev_init();
// Set callback of vrnHeOsCommonPollFreq: a period of 1 second or more is
// accepted; phase 2 stores it and makes it the poll period.
int oscommon_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len);
