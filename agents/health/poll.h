// The poll: every health module once, in a fixed order. The order and the
// conditions under which a step runs are the table in poll.cpp.
#pragma once

#include <cstddef>

#include "agents/health/devices.h"
#include "common/polltable.h"

constexpr int POWER_SUPPLY_REPROBES = 50;

struct probe_step {
    const char *name;
    int (*run)();
};

// In poll order; get_data runs it.
extern poll_step health_poll_steps[];
extern const size_t health_poll_step_count;
// Indexed by probe_id.
extern probe_step health_probes[PROBE_COUNT];
