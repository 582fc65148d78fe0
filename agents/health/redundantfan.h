// The redundant fans of the command node: one health/redundantfan.1.<n>
// object per fan, their conditions and partners worked out from the fans'
// redundancy groups, and the traps when a fan degrades, fails, loses
// redundancy, is inserted or is removed. The thermal module reads these
// objects' files for its fan statuses.
#pragma once

#include <cstdint>

// A fan as the module keeps it, in the object's item order.
struct fan_record {
    int32_t chassis;
    int32_t index;       // fan number, 1-based
    int32_t locale;      // location code + 3; 1 not known
    int32_t present;     // 3 present, 2 absent, 1 not known
    int32_t type;        // 2, 3; 1 not known
    int32_t speed;       // 2, 3; 1 not known
    int32_t redundant;   // 3 redundant, 2 not, 1 not known
    int32_t partner;     // partner fan number, 0 none
    int32_t condition;   // 1 other, 2 ok, 3 degraded, 4 failed
    int32_t hot_plug;    // 3 capable, 2 not, 1 not known
};
static_assert(sizeof(fan_record) == 40);

// Reads fan `i` (0-based): 0, or -1 when a command failed. In the newer
// form the condition and the partner are left to the poll's group rules.
int redundant_fan_read(fan_record *rec, int i);

