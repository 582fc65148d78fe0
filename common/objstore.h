// An agent's objects of catalogue kinds in its object list, found by name,
// and when their files are written: an object written "on change" is
// written only when its data differ from what was written last (always
// the first time), and a refresh publishes an object by writing it and
// only then raising its traps. An agent with many objects parks them
// between refreshes, to hold a fraction of their images.
//
//     kit_store objects{&obj_list, {&my_group()}, my_data_size};
//     mib_obj *o = objects.find(kind, {slot});
//     if (!o) o = objects.create(kind, {slot});
//     ...set the values...
//     objects.publish(o, write_rule::on_change, traps);
//     objects.park(o);   // only after its last use in this refresh
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/agentgroup.h"
#include "common/objkit.h"
#include "common/queue.h"
#include "mib/cat_types.h"
#include "obj_image.h"

// When publish writes an object's file.
enum class write_rule {
    always,      // at every publish
    on_change,   // when its data differ from what was last written
};

// A trap an object's refresh raises: the object's items it carries, its
// text and its id.
struct kit_trap {
    std::vector<int> items;
    std::string text;
    int id;
};

// "<dir>/<object>.<i1>.<i2>...", the name (and, under the registry root, the
// file) of an object of the kind.
std::string kit_object_name(const mib_cat_kind &kind, std::initializer_list<int> index);

class kit_store {
public:
    // The size of the data area an object of the kind is given: its values
    // and whatever the agent lays after them.
    using data_size_fn = unsigned (*)(const mib_cat_kind &kind);

    // The store of the objects in `list` (the agent's obj_list), whose
    // files lie in these group directories (each kind's in the group named
    // as its directory).
    kit_store(queue_t *list, std::initializer_list<agent_group *> groups, data_size_fn data_size)
        : list_(list), groups_(groups), data_size_(data_size) {}

    // A new object of the kind with these index values, in the list; null
    // when it cannot be created (or no group is the kind's).
    mib_obj *create(const mib_cat_kind &kind, std::initializer_list<int> index);
    // The object of that name in the list, whole (a parked one is put
    // back together first), or null.
    mib_obj *find(const mib_cat_kind &kind, std::initializer_list<int> index);
    // The same as typed views of kind K (a view of none for a null).
    template <class K>
    kit_object<K> create(std::initializer_list<int> index) { return kit_object<K>(create(K::kind, index)); }
    template <class K>
    kit_object<K> find(std::initializer_list<int> index) { return kit_object<K>(find(K::kind, index)); }

    // Parks an object of the list until it is next looked up: it is kept as
    // its header, its values and its items' current lengths, as the item
    // records are the same for every object of its kind. The object must
    // not be used afterwards; find gives it back whole. One whose item
    // records differ from its kind's (or when there is no memory) stays as
    // it is. The list and every reader of it see a parked object as one
    // without items.
    void park(mib_obj *obj);
    // True when the object is parked.
    bool parked(const mib_obj *obj) const;

    // Writes the object's file by the rule and remembers what was written:
    // 0, or -1 when the write fails (the next write by either rule then
    // writes it again).
    int write(mib_obj *obj, write_rule rule);
    // Writes the object and only then sends its traps, so that the Peer
    // Manager reads the values that raised them. 0, or -1 when the write
    // fails (the traps are sent all the same).
    int publish(mib_obj *obj, write_rule rule, std::span<const kit_trap> traps);
    // Forgets what was last written of the object (its file was removed):
    // its next write on change writes it.
    void forget_shadow(const mib_obj *obj);

    // Bytes the copies of what was last written take (objects not parked).
    std::size_t shadow_bytes() const;

    // Has rewrite_lost_files measure and write parked objects of this store
    // whole (one store per process).
    void use_file_rule();
    // The size of the object's file: a parked object's whole image.
    uint32_t file_size(const mib_obj *obj) const;
    // Writes the object of `node` whole, parking it again if it was: 0 or -1.
    int rewrite_whole(queue_node *node);

private:
    using node_index = std::unordered_map<std::string, queue_node *>;
    node_index &index_of_list();
    const std::vector<mib_item> *records_of(const mib_obj *o) const;
    mib_obj *unpark(queue_node *node);
    int write_always(mib_obj *obj);

    queue_t *list_;
    std::vector<agent_group *> groups_;
    data_size_fn data_size_;
    // Copies of the data last written, by object key.
    std::map<unsigned, std::vector<uint8_t>> shadows_;
    // The list nodes of the objects by name, so that a refresh finds its
    // object without walking a list of thousands.
    node_index by_name_;
    // The item records of each kind with parked objects, by base name.
    std::unordered_map<std::string, std::vector<mib_item>> item_records_;
};
