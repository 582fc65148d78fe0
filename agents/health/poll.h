// The poll: every health module once, in a fixed order. The order and the
// conditions under which a step runs are the table below.
#pragma once

#include <cstddef>

#include "agents/health/devices.h"

enum poll_gate {
    GATE_ALWAYS,      // every poll
    GATE_EVENT_LOG,   // while the event log is present
    GATE_PROBED,      // while the step's probe found the hardware
    GATE_REPROBE,     // as GATE_PROBED; otherwise the probe is repeated instead,
                      // at most POWER_SUPPLY_REPROBES times in all
};

constexpr int POWER_SUPPLY_REPROBES = 50;

struct poll_step {
    const char *name;
    int (*run)();
    poll_gate gate = GATE_ALWAYS;
    probe_id probe = PROBE_COUNT;   // GATE_PROBED and GATE_REPROBE: whose result decides
    bool result_ignored = false;    // a failure does not end the poll
};

struct probe_step {
    const char *name;
    int (*run)();
};

// In poll order; get_data walks it.
extern poll_step health_poll_steps[];
extern const size_t health_poll_step_count;
// Indexed by probe_id.
extern probe_step health_probes[PROBE_COUNT];
