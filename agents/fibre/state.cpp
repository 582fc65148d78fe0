/*
 * The state is built on first use and replaced whole on reset, while the two group objects are
 * function statics that a reset leaves in place.
 */
#include "agents/fibre/state.h"

#include <memory>

#include "common/agent.h"
#include "common/obj.h"

namespace {
std::unique_ptr<fibre_state> state;
}

agent_group &fca_group() {
    static agent_group g{FCA_GROUP};
    return g;
}
agent_group &stsys_group() {
    static agent_group g{STSYS_GROUP};
    return g;
}
std::string fca_dir() { return fca_group().dir(); }

fibre_state &fca() {
    if (!state) state = std::make_unique<fibre_state>();
    return *state;
}

void reset_fibre_state() {
    delete_obj(&obj_list, nullptr, 0);
    state = std::make_unique<fibre_state>();
}
