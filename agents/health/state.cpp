/*
 * Builds the health state on first use and hands out that one instance until a reset replaces it
 * whole.
 */
#include "agents/health/state.h"

#include "common/agent.h"
#include "common/obj.h"

namespace {
std::unique_ptr<health_state> state;
}

agent_group &health_group() {
    static agent_group g{HEALTH_GROUP};
    return g;
}

health_state &he() {
    if (!state) state = std::make_unique<health_state>();
    return *state;
}

void reset_health_state() {
    delete_obj(&obj_list, nullptr, 0);
    // References taken earlier from he() dangle after this.
    state = std::make_unique<health_state>();
}
