// One poll of the drive array agent: the controllers behind both drivers,
// the object families of each and the pass counters.
#pragma once

#include "agents/array/state.h"

// 1 when the node name is in the device list, else 0.
int device_listed(const char *node);
// Discovers the controllers (first poll) and visits each; one that cannot
// be identified is marked failed and the poll goes on. Gives 0.
int do_arx();
// Moves the pass counters on at the end of a poll.
void advance_pass_counters();
