/*
 * Holds the process's one state, made at the first se() call; a reset runs shm_stop before that
 * state is replaced.
 */
#include "agents/stdeq/state.h"

#include <memory>

#include "agents/stdeq/shm.h"

namespace {
std::unique_ptr<stdeq_state> state;
}

agent_group &stdeq_group() {
    static agent_group g{STDEQ_GROUP};
    return g;
}

stdeq_state &se() {
    if (!state) state = std::make_unique<stdeq_state>();
    return *state;
}

void reset_stdeq_state() {
    shm_stop();
    state = std::make_unique<stdeq_state>();
}
