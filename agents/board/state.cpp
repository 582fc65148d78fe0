#include "agents/board/state.h"

#include "common/agent.h"
#include "common/obj.h"

namespace {
std::unique_ptr<board_state> state;
}

agent_group &crqb_group() {
    static agent_group g{CRQB_GROUP};
    return g;
}
std::string crqb_group_dir() { return crqb_group().dir(); }
std::string crqb_obj_path(const char *file) { return crqb_group().path(file); }
std::string crqb_obj_name(const char *file) { return crqb_group().name() + "/" + file; }

board_state &crqb() {
    if (!state) state = std::make_unique<board_state>();
    return *state;
}

void reset_board_state() {
    delete_obj(&obj_list, nullptr, 0);
    state = std::make_unique<board_state>();
}
