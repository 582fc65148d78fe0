// The rows of an agent's OsCommon module table (OsCommonModule, common):
// which module it is, its name, version, date and purpose. Every group's
// kind has these five items in this order.
#pragma once

#include "mib/cat_types.h"
#include "obj_image.h"

struct os_module_desc {
    int index;
    const char *name;
    const char *version;         // copied up to the item's size; a text that fills it has no NUL
    const unsigned char *date;   // the date item's size of bytes; null: zeros
    const char *purpose;
};

// A row of `kind` for `path` in obj_list with the description's values and
// the date's current length at its full size; not yet written. Null when
// it cannot be created or the kind is not a module table.
mib_obj *os_module_create(const mib_cat_kind &kind, const char *path, unsigned data_size,
                          const os_module_desc &desc);
