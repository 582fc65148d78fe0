// Registry objects built from the MIB catalogue: the items of an object
// kind, in the kind's order, over a data area that holds their values one
// after another.
#pragma once

#include <cstddef>
#include <span>

#include "common/queue.h"
#include "mib/cat_types.h"
#include "obj_image.h"

// Bytes the kind's item values take laid one after another in item order.
unsigned cat_packed_size(const mib_cat_kind &kind);

// A new object of `kind` for the file `path` (create_obj with a key from
// next_obj_key, inserted into *list unless list is null; an index is parsed
// from the path when the kind has one). Item i's value lies at the sum of
// the sizes of the items before it; the data area has `data_size` bytes (0:
// exactly what the values take). `callbacks`, when given, holds one set
// callback (or null) per item. Null when the object cannot be created or
// the data area is smaller than the values.
mib_obj *cat_create_obj(queue_t *list, const mib_cat_kind &kind, const char *path,
                        unsigned data_size = 0, const set_callback *callbacks = nullptr);

// The same for an object whose items are the given catalogue rows, in their
// order, with an index parsed from the path when `has_index` is set.
mib_obj *cat_create_items_obj(queue_t *list, std::span<const mib_cat_item> items, bool has_index,
                              const char *path, unsigned data_size = 0,
                              const set_callback *callbacks = nullptr);

// 32-bit item values of an object built here (SIGNED and UNSIGNED items).
int32_t obj_get_int(const mib_obj *obj, int item);
void obj_set_int(mib_obj *obj, int item, int32_t value);
// Copies a text into a STRING item, cut to leave its terminating NUL, and
// clears the rest of the item.
void obj_set_text(mib_obj *obj, int item, const char *text);
// Copies `n` bytes into a RAW item, cut to the item's size, and clears the
// rest of the item.
void obj_set_raw(mib_obj *obj, int item, const void *bytes, size_t n);
