// Registry objects: create, fill, write, read, find, print and delete.
#pragma once

#include <cstdint>
#include <cstdio>

#include "obj_image.h"
#include "common/queue.h"

// A new object image (header filled, items and data zero) for the file
// `path`, inserted by key into *list unless list is null. Null when out of
// memory, when the list already holds an object of the same name, or when
// the path (>= 100 characters), its name (last two components, >= 60) or
// its index (> 15 values) does not fit the header. Creates the directories
// of the path; writes no file. Freed with delete_obj (or free()).
mib_obj *create_obj(queue_t *list, unsigned key, const char *path, int has_index,
                    unsigned data_size, unsigned item_count);
// Fills item record `item` (inside the object) for the value at `value`
// (inside the object's data area). `callback` is kept in this process's
// callback table; the record holds its slot. Gives 0.
int define_item(int index, mib_item *item, const char *name, int size, int type, int access,
                int state, void *value, set_callback callback);
// Writes the image to its file: a temporary file beside it (a hidden name,
// never taken for an instance) made mode 02640, then renamed over the
// object's file, so a reader meets either the old or the new image whole.
// 0, or -1 with a log line.
int log_data(mib_obj *obj);
// Unlinks the object's file, the object staying in its list without one
// (rewrite_lost_files then leaves it alone until it is written again).
int remove_obj_file(mib_obj *obj);
// How rewrite_lost_files sees the objects of a list: the size of an
// object's file when whole, and how to write the file of the object in a
// node. An agent that keeps some objects of its list in another form gives
// its own; null members keep the default (the image's size, log_data).
struct obj_file_rule {
    uint32_t (*file_size)(const mib_obj *obj);
    int (*rewrite)(queue_node *node);
};
void set_obj_file_rule(const obj_file_rule &rule);
// Writes again, from memory, the file of each object of the list that this
// process wrote (log_data) and that is now missing or not of the object's
// size: one lstat per such object, nothing read. Run once a poll, so that
// an agent that writes a file only when its values change mends a deleted
// or damaged file at its next poll. Gives the number of files written.
int rewrite_lost_files(queue_t *list);
// A new image read from `path`, owned by the caller (free() it), or null:
// at once when the file cannot be opened, else after 21 failed attempts.
// An image whose header does not hold its items and data, or whose item
// values lie outside its data area, is refused. Item values may then be
// read within max(max_size, cur_len) bytes.
mib_obj *read_obj(const char *path);
// The object of *list whose name equals `name` (when given) or whose key
// equals `key`; null when none.
mib_obj *find_obj(queue_t *list, unsigned key, const char *name);
// Position of the first item named `mib_name`, -1 when none.
int find_item(const char *mib_name, const mib_obj *obj);
// Four forms: (list, null, 0) empties the list, removing every object's
// path; (list, any, key) removes the object with that key and unlinks its
// file; (list, obj, 0) the same for obj's key; (null, obj, any) removes
// obj's path and frees obj. 0, or -1 when the key is not in the list.
int delete_obj(queue_t *list, mib_obj *obj, unsigned key);
// 1, 2, 3, ... in this process.
unsigned next_obj_key();
// The owner mailbox of every object created afterwards (-1 before). 0.
int set_obj_mbox(int mbox);
// `name` without its index, in a buffer of the calling thread that the
// next call overwrites.
const char *obj_base_name(const char *name);
// Writes the object's name and path and, with `with_items`, its items, as
// log lines on `out`. Gives 0.
int print_obj(FILE *out, const mib_obj *obj, int with_items);

// The set callback of an item of an object built by this process, or null.
set_callback item_callback(const mib_item *item);
