// The storage boxes on the buses of the controller being visited:
// `stsys/ss.<x>.<bus number>` with the box's identity, fan, temperature,
// side panel and power supply states, its condition, and their traps.
#pragma once

#include <cstdint>

#include "obj_image.h"

// Every bus of the controller whose parameter reply reports a box, by the
// family counter; a box that fails is logged and the next bus visited.
// Always 0.
int refresh_storage_boxes(uint8_t pass);
// The box on bus number nb (1..) from that bus's parameter reply r: 1
// nothing, 2 creates, 3 and above refreshes (creating a box seen since).
// 0, or -1 when its object is missing and cannot be made.
int fill_storage_box(uint8_t pass, int nb, const uint8_t *r);

mib_obj *new_storage_box_object(int nb);
