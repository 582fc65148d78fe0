// An agent's handling of a set request from the Peer Manager.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/agent.h"
#include "common/obj.h"

namespace {

// The value of a set without callback, cut to the item's maximum size. The
// rest of the value area is cleared, so a shorter text leaves no tail of
// the one before.
void store_value(mib_item *item, const unsigned char *value, int len) {
    unsigned max = item->max_size;
    unsigned n = static_cast<unsigned>(len) < max ? static_cast<unsigned>(len) : max;
    auto *dst = static_cast<unsigned char *>(item_value(item));
    std::memcpy(dst, value, n);
    std::memset(dst + n, 0, max - n);
}

}  // namespace

int agent_do_set(set_request *req, int len) {
    if (set_state != 0) return -1;
    if (len < PAYLOAD_FIXED_SIZE) return -1;
    // The value and its NUL must lie inside what was received.
    int vlen = req->value_len;
    if (vlen < 0 || vlen >= len - PAYLOAD_FIXED_SIZE) return -1;
    unsigned char *value = set_value(req);
    value[vlen] = '\0';

    char name[OBJ_NAME_LEN];
    std::memcpy(name, req->obj_name, sizeof name);
    name[sizeof name - 1] = '\0';
    mib_obj *obj = find_obj(&obj_list, 0, name);
    if (!obj) return -1;
    if (req->item_index < 0 || static_cast<uint32_t>(req->item_index) >= obj->item_count) return -1;
    mib_item *item = obj_items(obj) + req->item_index;
    if (item->state == DISABLED || item->access == RD) return -1;

    set_callback cb = item_callback(item);
    const bool commit = req->phase == SET_PHASE_COMMIT;
    if (!cb && !commit) return 0;
    // A set whose rewrite of the object's file fails is refused, and a
    // commit then leaves the object as it was: its image is kept until the
    // file is written. (A callback's test phase rewrites the file too, so a
    // file that cannot be written stops the set before the callback acts.)
    unsigned char *before = nullptr;
    if (commit) {
        before = static_cast<unsigned char *>(std::malloc(obj->size));
        if (!before) return -1;
        std::memcpy(before, obj, obj->size);
    }
    int rc = 0;
    if (cb) rc = cb(req->phase, obj, item, value, vlen);
    else store_value(item, value, vlen);
    int result = rc == -1 ? -1 : 0;
    if (rc == 0 && log_data(obj) != 0) {
        if (before) std::memcpy(obj, before, obj->size);
        result = -1;
    }
    std::free(before);
    return result;
}
