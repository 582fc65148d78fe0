// The agent's object kinds built from their catalogue rows, and when their
// files are written: item values lie back to back in item order, followed
// by 4 bytes the agent leaves zero; a kind written "on change" is written
// only when its data differs from what was written last.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "mib/cat_types.h"
#include "obj_image.h"

// The data area of an object of the kind: its values and the 4 bytes.
constexpr unsigned kind_data_size(const mib_cat_kind &kind) {
    unsigned n = 4;
    for (const mib_cat_item &it : kind.items) n += it.size;
    return n;
}

// "<dir>/<object>.<i1>.<i2>...", the name (and, under the registry root, the
// file) of an object of the kind.
std::string kind_object_name(const mib_cat_kind &kind, std::initializer_list<int> index);
// A new object of the kind with these index values, in the agent's object
// list; null when it cannot be created.
mib_obj *new_kind_object(const mib_cat_kind &kind, std::initializer_list<int> index);
// The object of that name in the agent's list, whole (a parked one is put
// back together first), or null.
mib_obj *find_kind_object(const mib_cat_kind &kind, std::initializer_list<int> index);
// Parks an object of the list until it is next looked up: it is kept as its
// header, its values and its items' current lengths, as the item records
// are the same for every object of its kind. A thousand drives then hold
// about a fifth of their images. The object must not be used afterwards;
// find_kind_object gives it back whole. One whose item records differ from
// its kind's (or when there is no memory) stays as it is. The list and
// every reader of it see a parked object as one without items.
void park_object(mib_obj *obj);
// True when the object is parked.
bool object_parked(const mib_obj *obj);
// Has the files of lost parked objects written whole (rewrite_lost_files).
void use_kind_file_rule();
// Writes the object's file when its data differ from what was last written
// (always the first time): 0, or -1 when the write fails.
int write_on_change(mib_obj *obj);
// Writes the object's file and remembers what was written.
int write_always(mib_obj *obj);

// A trap an object's refresh raises: the object's items it carries, its
// text and its id.
struct kind_trap {
    std::vector<int> items;
    std::string text;
    int id;
};
// Writes the object (on change, or always) and only then sends its traps,
// so that the Peer Manager reads the values that raised them. 0, or -1
// when the write fails (the traps are sent all the same).
int publish(mib_obj *obj, bool on_change, const std::vector<kind_trap> &traps);
