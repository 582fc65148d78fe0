/*
 * Turns catalogue rows into a registry object and gives typed access to its values. Building sums
 * the row sizes, has create_obj allocate and link the zeroed image, then lets define_item place
 * each value behind the one before it. The get and set helpers reach a value through the item's
 * own offset and check neither the item position nor its type.
 */
#include "common/catobj.h"

#include <cstring>

#include "common/obj.h"

namespace {

unsigned packed_size(std::span<const mib_cat_item> items) {
    unsigned n = 0;
    for (const mib_cat_item &it : items) n += it.size;
    return n;
}

}  // namespace

unsigned cat_packed_size(const mib_cat_kind &kind) { return packed_size(kind.items); }

mib_obj *cat_create_items_obj(queue_t *list, std::span<const mib_cat_item> items, bool has_index,
                              const char *path, unsigned data_size, const set_callback *callbacks) {
    const unsigned packed = packed_size(items);
    if (data_size == 0) data_size = packed;
    // The values are laid out without a bounds check below, so an area smaller than their sum is
    // refused here.
    if (data_size < packed) return nullptr;
    const unsigned count = static_cast<unsigned>(items.size());
    mib_obj *obj = create_obj(list, next_obj_key(), path, has_index, data_size, count);
    if (!obj) return nullptr;
    mib_item *records = obj_items(obj);
    unsigned char *at = obj_data(obj);
    for (unsigned i = 0; i < count; ++i) {
        const mib_cat_item &it = items[i];
        // Sizes 4, 64 and 4 put the values at data offsets 0, 4 and 68.
        define_item(static_cast<int>(i), &records[i], it.name, it.size, it.type, it.access, it.state, at,
                    callbacks ? callbacks[i] : nullptr);
        at += it.size;
    }
    return obj;
}

mib_obj *cat_create_obj(queue_t *list, const mib_cat_kind &kind, const char *path,
                        unsigned data_size, const set_callback *callbacks) {
    return cat_create_items_obj(list, kind.items, kind.index_len > 0, path, data_size, callbacks);
}

int32_t obj_get_int(const mib_obj *obj, int item) {
    int32_t v;
    // Packed values may lie at any alignment, so the bytes are copied instead of read through an
    // int pointer.
    std::memcpy(&v, item_value(obj_items(obj) + item), sizeof v);
    return v;
}

void obj_set_int(mib_obj *obj, int item, int32_t value) {
    std::memcpy(item_value(obj_items(obj) + item), &value, sizeof value);
}

void obj_set_text(mib_obj *obj, int item, const char *text) {
    mib_item *it = obj_items(obj) + item;
    auto *dst = static_cast<char *>(item_value(it));
    std::memset(dst, 0, it->max_size);
    if (it->max_size > 0) std::memcpy(dst, text, strnlen(text, it->max_size - 1u));
}

// The item's cur_len stays as it was, so after a shorter value the zero fill still counts as part
// of it.
void obj_set_raw(mib_obj *obj, int item, const void *bytes, size_t n) {
    mib_item *it = obj_items(obj) + item;
    std::memset(item_value(it), 0, it->max_size);
    // An empty value may come without bytes (an empty vector's null data).
    if (n > 0) std::memcpy(item_value(it), bytes, n < it->max_size ? n : it->max_size);
}
