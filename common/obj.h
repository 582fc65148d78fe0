// Registry objects: create, fill, write, read, find, print and delete.
#pragma once

#include <cstdio>

#include "obj_image.h"
#include "common/queue.h"

mib_obj *create_obj(queue_t *list, unsigned key, const char *path, int has_index,
                    unsigned data_size, unsigned item_count);
int define_item(int index, mib_item *item, const char *name, int size, int type, int access,
                int state, void *value, set_callback callback);
int log_data(mib_obj *obj);
// A new image owned by the caller (free() it), or null.
mib_obj *read_obj(const char *path);
mib_obj *find_obj(queue_t *list, unsigned key, const char *name);
int find_item(const char *mib_name, const mib_obj *obj);
int delete_obj(queue_t *list, mib_obj *obj, unsigned key);
unsigned next_obj_key();
int set_obj_mbox(int mbox);
const char *obj_base_name(const char *name);
int print_obj(FILE *out, const mib_obj *obj, int with_items);

// The set callback of an item of an object built by this process, or null.
set_callback item_callback(const mib_item *item);
