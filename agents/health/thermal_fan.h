// The legacy fans: one health/fan.<n> per fan of the present-fan mask
// (thermal_fan_poll in modules.h).
#pragma once

// Puts the module back into its state at program start (first poll to
// come).
void thermal_fan_reset();
