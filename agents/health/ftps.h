// The fault-tolerant power supply summary health/ftps (its poll step is
// ftps_poll in modules.h).
#pragma once

// Puts the module back into its state at program start (tests).
void ftps_reset();
