// The temperature sensors of the command node: one health/temperature.1.<n>
// object per sensor present, with the traps on each change of a sensor's
// condition. The thermal object takes its temperature status from the same
// reader.
#pragma once

#include <cstdint>

// A sensor as the command node reports it, in the object's item order.
struct temp_sensor {
    int32_t chassis;
    int32_t index;           // sensor number, 1-based
    int32_t locale;          // location code + 3; 1 not known
    int32_t celsius;         // -1 not known
    int32_t threshold;       // -1 not known
    int32_t condition;       // 1 other, 2 ok, 3 degraded, 4 failed
    int32_t threshold_type;  // newer form 15, 9, 5 or 1; older form 0
};
static_assert(sizeof(temp_sensor) == 28);

// Reads sensor `n` (1-based): 0 filled; 1 the sensor is absent (the record
// holds the defaults); -1 a command failed.
int temp_sensor_read(temp_sensor *rec, int n);

