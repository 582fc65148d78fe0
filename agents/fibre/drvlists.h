// The drive lists of a box, built or reconciled by the controller that is
// not standby: logical drives by number, physical drives and spares by bay.
#pragma once

#include <cstdint>

#include "agents/fibre/devices.h"
#include "agents/fibre/records.h"

// Senses units 0..31 until `count` configured ones were found. Fills the
// box's drive-in-use map and ORs the spare maps into *spares. 0, or the
// failure that stopped it, after which no drive record is lost.
int fca_build_logdrvs(fca_box &box, const fca_handle &h, unsigned count, uint32_t *spares);
// The drives of the bays set in `map` (0..13), with placement map `placement`.
// A drive that cannot be identified keeps its record, or is left out when
// it has none; the others are built all the same.
void fca_build_phydrvs(fca_box &box, const fca_handle &h, uint32_t map, uint32_t placement);
// The spares of the bays set in `spares`.
void fca_build_spares(fca_box &box, uint32_t spares);
