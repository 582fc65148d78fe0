#include "agents/array/state.h"

#include <memory>

#include "common/agent.h"
#include "common/obj.h"

namespace {
std::unique_ptr<array_state> state;

void make_state() {
    state = std::make_unique<array_state>();
    state->pass_count = 1;
    for (uint8_t &c : state->family_pass) c = 1;
}
}  // namespace

agent_group &arx_group() {
    static agent_group g{ARX_GROUP};
    return g;
}
agent_group &stsys_group() {
    static agent_group g{STSYS_GROUP};
    return g;
}

array_state &arx() {
    if (!state) make_state();
    return *state;
}

void reset_array_state() {
    delete_obj(&obj_list, nullptr, 0);
    make_state();
}

const char *ctx_node() { return arx().ctx.node; }
int ctx_slot() { return arx().ctx.slot; }
bool slot_valid(int slot) { return slot >= 0 && slot < ARX_SLOTS; }
