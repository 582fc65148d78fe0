// One poll of the drive array agent: the controllers behind both drivers,
// the object families of each and the pass counters.
#pragma once

#include "agents/array/common.h"

// The controller families visited for a controller, in order. A family
// whose refresh is not built yet has none and is passed over.
enum family_gate {
    GATE_ACTIVE,            // controllers that are not a standby
    GATE_ACTIVE_THRESHOLD,  // the same, unless the slot's threshold read failed
    GATE_ACTIVE_SPARES,     // the same, board id low byte 0x10 or new features
    GATE_ACTIVE_NEW,        // the same, new features
    GATE_ALL,               // every controller
    GATE_ALL_ACCEL,         // board id low byte 0x02 or new features, posted-write status read
    GATE_ALL_PERF,          // performance-capable controllers
};
struct family_step {
    const char *name;
    arx_family family;      // whose pass counter the refresh reads
    family_gate gate;
    int (*refresh)(uint8_t pass);
    const char *failure;    // format with the node and the slot
};
extern const family_step arx_family_steps[];
extern const size_t arx_family_step_count;

// 1 when the node name is in the device list, else 0.
int device_listed(const char *node);
// Discovers the controllers (first poll) and visits each; one that cannot
// be identified is marked failed and the poll goes on. Gives 0.
int do_arx();
// Moves the pass counters on at the end of a poll.
void advance_pass_counters();
