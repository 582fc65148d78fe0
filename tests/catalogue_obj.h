// Registry objects of a kind of the MIB catalogue, laid out as its agent
// lays them out: the kind's items in catalogue order, each value in a slot
// of its maximum size in the data area. For tests and the stub agent.
#pragma once

#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "common/obj.h"
#include "mib/catalogue.h"

// A new object for the file `path` (absolute; for an object with an index
// the file name carries it) with these items in this order, inserted into
// *list unless list is null; values zero, owner the mailbox set_obj_mbox
// gave. Null when create_obj refuses.
inline mib_obj *create_items_obj(queue_t *list, std::span<const mib_cat_item> item_rows, bool has_index,
                                 const std::string &path, set_callback callback = nullptr) {
    unsigned data_size = 0;
    for (const mib_cat_item &it : item_rows) data_size += it.size;
    mib_obj *obj = create_obj(list, next_obj_key(), path.c_str(), has_index, data_size,
                              static_cast<unsigned>(item_rows.size()));
    if (!obj) return nullptr;
    mib_item *items = obj_items(obj);
    unsigned char *data = obj_data(obj);
    for (size_t i = 0; i < item_rows.size(); ++i) {
        const mib_cat_item &it = item_rows[i];
        define_item(static_cast<int>(i), &items[i], it.name, it.size, it.type, it.access, it.state, data, callback);
        data += it.size;
    }
    return obj;
}

// The same with the items of a catalogue kind.
inline mib_obj *create_kind_obj(queue_t *list, const mib_cat_kind &kind, const std::string &path,
                                set_callback callback = nullptr) {
    return create_items_obj(list, kind.items, kind.index_len > 0, path, callback);
}

// The values the stub agent gives an object of a catalogue kind: UNSIGNED
// and SIGNED items 1000 * the first index value + their position, STRING
// items their item name cut to fit, RAW items the bytes 1, 2, ... over their
// whole size, OID items "enterprises.32473.<position>" cut to fit.
inline void fill_kind_values(mib_obj *obj) {
    mib_item *items = obj_items(obj);
    const int32_t base = obj->index_len > 0 ? 1000 * obj->index[0] : 0;
    for (uint32_t i = 0; i < obj->item_count; ++i) {
        mib_item &it = items[i];
        auto *value = static_cast<unsigned char *>(item_value(&it));
        std::memset(value, 0, it.max_size);
        switch (it.type) {
        case UNSIGNED:
        case SIGNED: {
            int32_t v = base + static_cast<int32_t>(i);
            std::memcpy(value, &v, it.max_size < sizeof v ? it.max_size : sizeof v);
            break;
        }
        case STRING:
            if (it.max_size > 0) {
                size_t n = strnlen(it.name, ITEM_NAME_LEN);
                if (n > it.max_size - 1u) n = it.max_size - 1u;
                std::memcpy(value, it.name, n);  // the rest is already zero
            }
            break;
        case RAW:
            for (unsigned b = 0; b < it.max_size; ++b) value[b] = static_cast<unsigned char>(b + 1);
            break;
        case OID:
            if (it.max_size > 0)
                std::snprintf(reinterpret_cast<char *>(value), it.max_size, "enterprises.32473.%u", i);
            break;
        }
    }
}
