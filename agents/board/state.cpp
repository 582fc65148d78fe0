/*
 * Keeps the board agent's single state object and ties the group's directory to the agent's object
 * list. The state is made on first use, and a reset deletes the listed objects before replacing
 * it, so a reference obtained from crqb() must not be kept across a reset.
 */
#include "agents/board/state.h"

#include <cstring>

#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "common/objstore.h"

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

mib_obj *crqb_find(const mib_cat_kind &kind, std::initializer_list<int> index) {
    return find_obj(&obj_list, 0, kit_object_name(kind, index).c_str());
}

mib_obj *crqb_create(const mib_cat_kind &kind, std::initializer_list<int> index, unsigned data_size,
                     const set_callback *callbacks) {
    const std::string name = kit_object_name(kind, index);
    // Drops the directory and its slash, since the group path supplies them: "crqb/comm.1" loses
    // five characters and leaves "comm.1".
    const std::string path = crqb_obj_path(name.c_str() + std::strlen(kind.dir) + 1);
    return cat_create_obj(&obj_list, kind, path.c_str(), data_size, callbacks);
}

board_state &crqb() {
    if (!state) state = std::make_unique<board_state>();
    return *state;
}

void reset_board_state() {
    delete_obj(&obj_list, nullptr, 0);
    state = std::make_unique<board_state>();
}
