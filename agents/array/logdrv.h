// The logical drives of the controller being visited: `arx/log.<x>.<j+1>`
// with status, condition, rebuild progress, spares and member drives, the
// status change trap, and on performance-capable controllers
// `arx/logpf.<x>.<j+1>.1` with the rates of the performance reply.
#pragma once

#include <cstdint>

#include "obj_image.h"

// The configured logical drives, each by the family counter: 1 resets what
// the family remembers, 2 creates the objects, 3 and above refreshes them
// (and creates those of drives configured since). 0, or -1 when a status
// read fails.
int walk_log_drives(uint8_t pass);
int fill_log_drive(uint8_t pass, unsigned j, int instance);
int fill_log_drive_perf(uint8_t pass, unsigned j, int instance);

mib_obj *new_log_drive_object(int instance);
mib_obj *new_log_drive_perf_object(int instance);

// The rebuild percentage of X blocks left of `base`: 0..100, 0 when the
// base is unknown (0).
int32_t rebuild_percent(uint32_t left, uint32_t base);
// counter × 10 / interval, 0 without an interval, at most UINT32_MAX.
uint32_t perf_rate(uint32_t counter, uint32_t interval);
