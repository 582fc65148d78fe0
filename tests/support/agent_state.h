// The agent's process state as it starts: tests that change it put it back.
#pragma once

#include "common/agent.h"

inline void reset_agent_state() {
    poll_period = DEFAULT_POLL_PERIOD;
    set_state = 0;
    trap_state = 0;
    ignore_stop = 0;
}
