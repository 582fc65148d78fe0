// The agent's misc object "arx/misc": MIB revision, the overall condition
// of the drive array group and the settable poll frequency.
#pragma once

#include "obj_image.h"

constexpr int ARX_REV_MAJOR = 1;
constexpr int ARX_REV_MINOR = 17;

// Creates the object on the first call, finds it later; stores the poll
// period and the overall condition and writes the file. 0, or -1 when the
// object can be neither created nor found.
int do_misc();
// The overall condition from the controllers' conditions: the worst of
// them, failed before degraded; ok without any.
int overall_condition();
// Stores c (1..4) as the group's condition and writes the file: 0, or -1
// when c is out of range or the object is missing.
int set_mib_condition(int c);
// Set callback of the poll frequency: a period of at least one second.
int misc_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len);
