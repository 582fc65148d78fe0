// The server's thermal condition: the health/thermal object with the
// temperature, system fan and processor fan statuses, the settable
// degraded action kept in the firmware variable XVHCSM, and the traps on
// each change of a status.
#pragma once

#include "agents/health/degraded_action.h"
#include "obj_image.h"

// Condition values (1 other, 2 ok, 3 degraded, 4 failed) of the server's
// temperature, its system fans and its processor fans (never 3).
int temp_status();
int system_fan_status();
int cpu_fan_status();
// The worst condition of the redundant fans of one kind (processor fans
// when `cpu_fans` is set), from their registry files.
int fan_group_status(int cpu_fans);

// Set callback of vrnHeThermalDegradedAction: 2 or 3, while XVHCSM can be
// read; phase 2 writes the action into XVHCSM.
int thermal_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len);

