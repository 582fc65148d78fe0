// "crqb/misc": the MIB revision, the board's overall condition and the
// settable poll frequency.
#pragma once

#include "obj_image.h"

// Creates and writes "crqb/misc": 1 done, 0 the object could not be created.
int do_misc();
// Stores the board's overall condition (1 to 4) and writes the object: 1
// done; 0 the condition is out of range and nothing changes; -1 there is
// no "crqb/misc"; the result of log_data when the write failed.
int set_mib_condition(int condition);
// The set callback of vrnSm2OsCommonPollFreq: 1 to 60 seconds.
int misc_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len);
