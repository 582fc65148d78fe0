// The physical drives of the controller being visited: one `phys` object
// per drive position that holds or held a drive, with its status,
// counters, functional tests, placement, size and condition, and the
// status and threshold traps.
#pragma once

#include <cstdint>

#include "obj_image.h"

// Walks the controller's drive positions by the family counter: 1 nothing,
// 2 creates the objects, 3 and above refreshes them (a drive that has
// appeared since gets its object at once). 0, or -1 when a drive's object
// cannot be created.
int walk_phys_drives(uint8_t pass);
int fill_phys_drive(uint8_t pass, unsigned p, int b);
int fill_missing_phys_drive(uint8_t pass, unsigned p, int b);
mib_obj *new_phys_drive_object(int b);

// The bay number that names position p in the objects.
int drive_bay_number(unsigned p);

// A functional test's value from its base value `a` (page 0) and current
// value `c` (page 1), when its controls word enables it: 80..100, or -1
// without a result.
int32_t functional_test(bool enabled, uint16_t a, uint16_t c);
// The drive's size in MB from its block size and block count; never wraps
// (a size beyond the item's range reads its largest value).
uint32_t drive_size_mb(uint32_t block_size, uint64_t block_count);
