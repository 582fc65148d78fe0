/*
 * Builds one in-memory row of a module table: the kind's layout is checked, the object is made in
 * obj_list, and its five items are then filled by position.
 */
#include "common/osmodule.h"

#include <cstring>

#include "common/agent.h"
#include "common/catobj.h"

namespace {
enum { MODULE_INDEX, MODULE_NAME, MODULE_VERSION, MODULE_DATE, MODULE_PURPOSE, MODULE_ITEMS };
}

mib_obj *os_module_create(const mib_cat_kind &kind, const char *path, unsigned data_size,
                          const os_module_desc &desc) {
    // The items are addressed by fixed position, so a kind of another length or without a RAW date
    // is refused before anything is created.
    if (kind.items.size() != MODULE_ITEMS || kind.items[MODULE_DATE].type != RAW) return nullptr;
    mib_obj *m = cat_create_obj(&obj_list, kind, path, data_size);
    if (!m) return nullptr;
    mib_item *items = obj_items(m);
    obj_set_int(m, MODULE_INDEX, desc.index);
    obj_set_text(m, MODULE_NAME, desc.name);
    if (desc.version)
        std::strncpy(static_cast<char *>(item_value(&items[MODULE_VERSION])), desc.version,
                     items[MODULE_VERSION].max_size);
    mib_item &date = items[MODULE_DATE];
    if (desc.date) std::memcpy(item_value(&date), desc.date, date.max_size);
    date.cur_len = date.max_size;
    obj_set_text(m, MODULE_PURPOSE, desc.purpose);
    return m;
}
