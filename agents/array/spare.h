// The online spares of the controller being visited: `arx/spare.<x>.<n>`
// with the spare's status, the drive it replaced, rebuild progress,
// placement and condition, the status change trap, and the slot's spare
// condition that the controller condition reads.
#pragma once

#include <cstdint>

#include "obj_image.h"

// The spares listed under each configured logical drive, by the family
// counter: 1 resets what the family remembers, 2 creates the objects, 3
// and above refreshes them. 0, or -1 when a status read fails or, without
// bus addressing, a spare's refresh fails.
int walk_spares(uint8_t pass);
// Spare position s (instance n) visited under logical drive j, from the
// status reply just read: 0 or -1.
int fill_spare(uint8_t pass, unsigned s, int n, unsigned j);
// The object of instance n when it is already listed, else a new one; null
// when it cannot be created.
mib_obj *new_spare_object(int n);
// The greatest rebuild percentage of the slot's logical drives whose spare
// word names position s alone, or -1.
int32_t spare_rebuild_percent(int slot, unsigned s);
