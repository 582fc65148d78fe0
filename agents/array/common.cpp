/*
 * Holds the process-wide state of the agent, built at the first call of arx() and replaced whole
 * by reset_array_state, after which references taken from the earlier state are no longer valid.
 */
#include "agents/array/common.h"

#include <memory>

#include "common/paths.h"

namespace {
std::unique_ptr<array_state> state;
}

std::string arx_dir() { return registry_root() + "/" + ARX_GROUP; }
std::string stsys_dir() { return registry_root() + "/" + STSYS_GROUP; }

array_state &arx() {
    if (!state) reset_array_state();
    return *state;
}

void reset_array_state() {
    state = std::make_unique<array_state>();
    state->pass_count = 1;
    for (uint8_t &c : state->family_pass) c = 1;
}

const char *ctx_node() { return arx().ctx.node; }
int ctx_slot() { return arx().ctx.slot; }
bool slot_valid(int slot) { return slot >= 0 && slot < ARX_SLOTS; }
