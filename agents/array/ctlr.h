// The controller families of the controller being visited: its `ctlr`
// object with the condition that rolls up its drives, boxes and
// accelerator, its performance object `ctlrpf` and its accelerator
// `accel`, with the change traps of each.
#pragma once

#include <cstdint>

#include "obj_image.h"

// Each by the family counter: nonzero creates (the accelerator: 1 resets
// what it remembers, 2 creates), 0 (the accelerator: 3 and above) refreshes.
// 0, or -1 when the object is missing or cannot be created.
int fill_ctlr(uint8_t pass);
int fill_ctlr_perf(uint8_t pass);
int fill_accel(uint8_t pass);

// Shows a controller that could not be identified as failed in its object,
// when it has one.
void mark_ctlr_failed(int slot);

mib_obj *new_ctlr_object(int slot);
mib_obj *new_ctlr_perf_object(int slot);
mib_obj *new_accel_object(int slot);

// The condition of the visit's controller from its storage boxes, logical
// drives, accelerator, spares and drive records and its board status.
int controller_condition(int board_status);
