// The poll: every health module once, in a fixed order. The order and the
// conditions under which a step runs are the table in poll.cpp.
#pragma once

#include <array>
#include <span>

#include "agents/health/devices.h"
#include "common/polltable.h"

constexpr int POWER_SUPPLY_REPROBES = 50;

struct probe_step {
    const char *name;
    int (*run)();
};

// The poll's steps in poll order, as the agent starts; get_data runs the
// state's copy (state.h).
std::span<const poll_step> health_poll_table();
// The probes, indexed by probe_id, as the agent starts.
const std::array<probe_step, PROBE_COUNT> &health_probe_table();
