/*
 * Builds the agent's state on the first arx() call and hands out references to it;
 * reset_array_state() replaces the whole object, so references taken earlier dangle.
 */
#include "agents/array/state.h"

#include <memory>


namespace {
std::unique_ptr<array_state> state;
}

agent_group &arx_group() {
    static agent_group g{ARX_GROUP};
    return g;
}
agent_group &stsys_group() {
    static agent_group g{STSYS_GROUP};
    return g;
}

array_state &arx() {
    if (!state) reset_array_state();
    return *state;
}

void reset_array_state() {
    state = std::make_unique<array_state>();
    // Counters start at 1, before any pass that creates objects.
    state->pass_count = 1;
    for (uint8_t &c : state->family_pass) c = 1;
}

const char *ctx_node() { return arx().ctx.node; }
int ctx_slot() { return arx().ctx.slot; }
bool slot_valid(int slot) { return slot >= 0 && slot < ARX_SLOTS; }
