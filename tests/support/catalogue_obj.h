// Values for registry objects of a kind of the MIB catalogue (made with
// cat_create_obj), for tests and the stub agent.
#pragma once

#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "common/catobj.h"
#include "common/obj.h"
#include "mib/catalogue.h"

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
