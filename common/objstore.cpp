#include "common/objstore.h"

#include <cstdlib>
#include <cstring>

#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"

namespace {

std::string base_name(const mib_cat_kind &kind, std::initializer_list<int> index) {
    std::string n = kind.object;
    for (int i : index) n += "." + std::to_string(i);
    return n;
}

int is_node_of(const void *obj, const void *stored) { return obj != stored; }
int has_name(const void *name, const void *stored) {
    return std::strcmp(static_cast<const char *>(name), static_cast<const mib_obj *>(stored)->name);
}

// The list node of an object just inserted: keys grow, so it is the tail.
queue_node *node_of(queue_t *list, mib_obj *o) {
    if (*list && (*list)->prev->data == o) return (*list)->prev;
    return queue_find_node(list, o, is_node_of);
}

// A parked object: its header with no items and a data area holding the
// values, then the items' current lengths, then one byte telling whether
// the object's file holds these values. When it does, the shadow copy the
// write rule compares with is these values, and is not kept twice.
uint32_t parked_tail(const std::vector<mib_item> &records) {
    return uint32_t(sizeof(uint16_t) * records.size() + 1);
}

// The kind's records, equal to the object's but for their current lengths.
bool records_match(const std::vector<mib_item> &records, const mib_obj *o) {
    if (o->item_count != records.size()) return false;
    const mib_item *items = obj_items(o);
    for (size_t i = 0; i < records.size(); ++i) {
        mib_item a = items[i];
        a.cur_len = records[i].cur_len;
        if (std::memcmp(&a, &records[i], sizeof a) != 0) return false;
    }
    return true;
}

// The values a parked object holds, before its lengths.
uint32_t parked_values(const std::vector<mib_item> &records, const mib_obj *p) {
    const uint32_t tail = parked_tail(records);
    return p->data_size >= tail ? p->data_size - tail : 0;
}

}  // namespace

std::string kit_object_name(const mib_cat_kind &kind, std::initializer_list<int> index) {
    return std::string(kind.dir) + "/" + base_name(kind, index);
}

// The index holds only nodes of the list; a list emptied whole (the agent's
// end, a test's reset) empties it too.
kit_store::node_index &kit_store::index_of_list() {
    if (!*list_) by_name_.clear();
    return by_name_;
}

const std::vector<mib_item> *kit_store::records_of(const mib_obj *o) const {
    auto it = item_records_.find(obj_base_name(o->name));
    return it == item_records_.end() || it->second.empty() ? nullptr : &it->second;
}

// Puts the parked object of `node` back together in its node; null when
// there is no memory for it (it then stays parked).
mib_obj *kit_store::unpark(queue_node *node) {
    auto *p = static_cast<mib_obj *>(node->data);
    const std::vector<mib_item> *records = records_of(p);
    if (!records || p->item_count != 0) return p;
    const uint32_t n = uint32_t(records->size()), values = parked_values(*records, p);
    const uint32_t size = OBJ_HEADER_SIZE + ITEM_SIZE * n + values;
    auto *o = static_cast<mib_obj *>(std::malloc(size));
    if (!o) {
        log_printf(stderr, "no memory for the object %s\n", p->name);
        return nullptr;
    }
    std::memcpy(o, p, OBJ_HEADER_SIZE);
    o->item_count = n;
    o->data_size = values;
    o->size = size;
    o->items_word = OBJ_HEADER_SIZE;
    o->data_word = OBJ_HEADER_SIZE + ITEM_SIZE * n;
    std::memcpy(obj_items(o), records->data(), ITEM_SIZE * n);
    std::memcpy(obj_data(o), obj_data(p), values);
    const unsigned char *lengths = obj_data(p) + values;
    for (uint32_t i = 0; i < n; ++i) std::memcpy(&obj_items(o)[i].cur_len, lengths + 2 * i, sizeof(uint16_t));
    if (lengths[2 * n]) shadows_[o->key].assign(obj_data(o), obj_data(o) + values);
    node->data = o;
    std::free(p);
    return o;
}

mib_obj *kit_store::create(const mib_cat_kind &kind, std::initializer_list<int> index) {
    agent_group *group = nullptr;
    for (agent_group *g : groups_)
        if (g->name() == kind.dir) {
            group = g;
            break;
        }
    if (!group) return nullptr;
    const std::string path = group->path(base_name(kind, index).c_str());
    auto &by_name = index_of_list();
    mib_obj *o = cat_create_obj(list_, kind, path.c_str(), data_size_(kind));
    if (o)
        if (queue_node *n = node_of(list_, o)) by_name[o->name] = n;
    return o;
}

mib_obj *kit_store::find(const mib_cat_kind &kind, std::initializer_list<int> index) {
    auto &by_name = index_of_list();
    const std::string name = kit_object_name(kind, index);
    queue_node *node = nullptr;
    if (auto it = by_name.find(name); it != by_name.end()) node = it->second;
    else if ((node = queue_find_node(list_, name.c_str(), has_name))) by_name[name] = node;
    if (!node) return nullptr;
    auto *o = static_cast<mib_obj *>(node->data);
    return o->item_count == 0 ? unpark(node) : o;
}

bool kit_store::parked(const mib_obj *obj) const { return obj->item_count == 0 && records_of(obj); }

void kit_store::park(mib_obj *o) {
    if (!o || o->item_count == 0) return;
    auto &by_name = index_of_list();
    auto at = by_name.find(o->name);
    if (at == by_name.end() || at->second->data != o) return;
    std::vector<mib_item> &records = item_records_[obj_base_name(o->name)];
    if (records.empty()) records.assign(obj_items(o), obj_items(o) + o->item_count);
    if (!records_match(records, o)) return;
    const uint32_t data_size = o->data_size + parked_tail(records);
    auto *p = static_cast<mib_obj *>(std::malloc(OBJ_HEADER_SIZE + data_size));
    if (!p) return;
    std::memcpy(p, o, OBJ_HEADER_SIZE);
    p->item_count = 0;
    p->data_size = data_size;
    p->size = OBJ_HEADER_SIZE + data_size;
    p->items_word = p->data_word = OBJ_HEADER_SIZE;
    std::memcpy(obj_data(p), obj_data(o), o->data_size);
    unsigned char *lengths = obj_data(p) + o->data_size;
    for (uint32_t i = 0; i < o->item_count; ++i)
        std::memcpy(lengths + 2 * i, &obj_items(o)[i].cur_len, sizeof(uint16_t));
    // A copy that differs (a write that failed) stays, so that the next
    // refresh writes the file.
    auto shadow = shadows_.find(o->key);
    const bool written = shadow != shadows_.end() && shadow->second.size() == o->data_size &&
                         std::memcmp(shadow->second.data(), obj_data(o), o->data_size) == 0;
    lengths[2 * o->item_count] = written;
    if (written) shadows_.erase(shadow);
    at->second->data = p;
    std::free(o);
}

namespace {

// The store whose parked objects rewrite_lost_files writes whole.
kit_store *file_rule_store = nullptr;

uint32_t store_file_size(const mib_obj *o) { return file_rule_store->file_size(o); }
int store_rewrite(queue_node *node) { return file_rule_store->rewrite_whole(node); }

}  // namespace

// A parked object's file holds its whole image.
uint32_t kit_store::file_size(const mib_obj *o) const {
    const std::vector<mib_item> *records = o->item_count == 0 ? records_of(o) : nullptr;
    if (!records) return o->size;
    return OBJ_HEADER_SIZE + ITEM_SIZE * uint32_t(records->size()) + parked_values(*records, o);
}

// Writes a parked object whole and parks it again.
int kit_store::rewrite_whole(queue_node *node) {
    auto *o = static_cast<mib_obj *>(node->data);
    const bool was_parked = parked(o);
    mib_obj *whole = was_parked ? unpark(node) : o;
    if (!whole) return -1;
    const int rc = write_always(whole);
    if (was_parked) park(whole);
    return rc;
}

void kit_store::use_file_rule() {
    file_rule_store = this;
    set_obj_file_rule({store_file_size, store_rewrite});
}

int kit_store::write_always(mib_obj *obj) {
    if (log_data(obj) != 0) return -1;
    const uint8_t *data = obj_data(obj);
    shadows_[obj->key].assign(data, data + obj->data_size);
    return 0;
}

int kit_store::write(mib_obj *obj, write_rule rule) {
    if (rule == write_rule::on_change) {
        auto it = shadows_.find(obj->key);
        if (it != shadows_.end() && it->second.size() == obj->data_size &&
            std::memcmp(it->second.data(), obj_data(obj), obj->data_size) == 0)
            return 0;
    }
    return write_always(obj);
}

int kit_store::publish(mib_obj *obj, write_rule rule, std::span<const kit_trap> traps) {
    const int rc = write(obj, rule);
    for (const kit_trap &t : traps) send_trap(obj, t.items.data(), int(t.items.size()), t.text.c_str(), t.id);
    return rc;
}

void kit_store::forget_shadow(const mib_obj *obj) { shadows_.erase(obj->key); }

std::size_t kit_store::shadow_bytes() const {
    std::size_t n = 0;
    for (const auto &[key, copy] : shadows_) n += copy.size();
    return n;
}
