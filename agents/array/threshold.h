// The monitor-and-performance thresholds of the drives that belong to a
// logical drive of the controller being visited: one `threshold` object
// per such drive, and the five threshold states the drive status reads.
#pragma once

#include <cstdint>

#include "obj_image.h"

// By the family counter: 1 nothing, 2 creates the objects, 3 and above
// refreshes them (a drive that has joined a logical drive since gets its
// object at once). 0, or -1 when an object cannot be created.
int walk_thresholds(uint8_t pass);
int fill_threshold(uint8_t pass, unsigned p, int b);
mib_obj *new_threshold_object(int b);
