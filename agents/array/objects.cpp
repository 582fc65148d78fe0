#include "agents/array/objects.h"

#include <cstring>

#include "agents/array/common.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"

namespace {

std::string base_name(const mib_cat_kind &kind, std::initializer_list<int> index) {
    std::string n = kind.object;
    for (int i : index) n += "." + std::to_string(i);
    return n;
}

}  // namespace

std::string kind_object_name(const mib_cat_kind &kind, std::initializer_list<int> index) {
    return std::string(kind.dir) + "/" + base_name(kind, index);
}

// The 4 bytes behind the values never hold a reference of the process
// (the shadow copies are kept beside the objects): they stay zero.
mib_obj *new_kind_object(const mib_cat_kind &kind, std::initializer_list<int> index) {
    agent_group &group = std::strcmp(kind.dir, STSYS_GROUP) == 0 ? stsys_group() : arx_group();
    const std::string path = group.path(base_name(kind, index).c_str());
    mib_obj *o = cat_create_obj(&obj_list, kind, path.c_str(), kind_data_size(kind));
    if (o) arx().by_name[o->name] = o;
    return o;
}

// The index holds only objects of the list; a list emptied whole (the
// agent's end, a test's reset) empties it too.
mib_obj *find_kind_object(const mib_cat_kind &kind, std::initializer_list<int> index) {
    auto &by_name = arx().by_name;
    if (!obj_list) by_name.clear();
    const std::string name = kind_object_name(kind, index);
    if (auto it = by_name.find(name); it != by_name.end()) return it->second;
    mib_obj *o = find_obj(&obj_list, 0, name.c_str());
    if (o) by_name[name] = o;
    return o;
}

int write_always(mib_obj *obj) {
    if (log_data(obj) != 0) return -1;
    const uint8_t *data = obj_data(obj);
    arx().shadows[obj->key].assign(data, data + obj->data_size);
    return 0;
}

int write_on_change(mib_obj *obj) {
    auto it = arx().shadows.find(obj->key);
    if (it != arx().shadows.end() && it->second.size() == obj->data_size &&
        std::memcmp(it->second.data(), obj_data(obj), obj->data_size) == 0)
        return 0;
    return write_always(obj);
}

int publish(mib_obj *obj, bool on_change, const std::vector<kind_trap> &traps) {
    const int rc = on_change ? write_on_change(obj) : write_always(obj);
    for (const kind_trap &t : traps)
        send_trap(obj, t.items.data(), int(t.items.size()), t.text.c_str(), t.id);
    return rc;
}
