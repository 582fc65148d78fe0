// The hot-pluggable power supplies that the command node reports, one
// object health/ps.0.<bay> each, with the traps on insertion, removal,
// degradation, failure and lost redundancy.
#pragma once

#include <cstdint>

// One supply as the commands describe it (the values of its object).
struct ps_record {
    int32_t chassis = 0, bay = 0, present = 0, condition = 0, status = 0;
    int32_t voltage = 0, capacity_used = 0, capacity_max = 0, redundant = 0;
    char model[33] = {}, serial[33] = {};
    uint8_t auto_rev[4] = {};
    int32_t hot_plug = 0;
    char firmware_rev[25] = {};
};

// The supplies' summary (command 151): 0 with it in *count, *redundancy
// (nonzero: redundant) when the command answers and reports supplies; -1
// otherwise, also when the command node is not open.
int power_supply_summary(int *count, int *redundancy);
// Supply `index` (0-based) into *out, with the summary's redundancy flag:
// 0, or -1 when one of its commands fails.
int power_supply_read(ps_record *out, int index, int redundancy);
