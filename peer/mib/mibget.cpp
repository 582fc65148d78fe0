// Value fetch: the value record of an item read from its registry file,
// and the GET and GETNEXT lookups that fall back on the made-up revision
// and condition objects.
#include "peer/mib/mibget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "peer/mib/mibfind.h"
#include "peer/mib/revision.h"

namespace {

// Bytes of an item's value that its file holds (read_obj checked them).
size_t value_room(const mib_item &it) { return std::max<size_t>(it.max_size, it.cur_len); }

uint32_t word_value(const mib_item &it) {
    uint32_t v = 0;
    std::memcpy(&v, item_value(&it), std::min(sizeof v, value_room(it)));
    return v;
}

// The text of a STRING or OID item up to its NUL, all of the item's size
// when it fills it, never past the item.
vrn_octet *text_value(const mib_item &it) {
    const char *p = static_cast<const char *>(item_value(&it));
    return vrn_make_octetstring(p, static_cast<int>(strnlen(p, it.max_size)));
}

}  // namespace

vrn_value *vrn_mib_get(const mib_obj *obj, int itemnum) {
    const mib_item &it = obj_items(obj)[itemnum];
    vrn_value *v = vrn_make_value();
    if (!v) return nullptr;
    // The text or bytes of a STRING, RAW or OID item, and what a failure logs.
    vrn_octet **octets = &v->octets;
    const char *failure = nullptr;
    switch (it.type) {
    case UNSIGNED:
        v->type = VRN_COUNTER_TYPE;
        v->uval = word_value(it);
        return v;
    case SIGNED:
        v->type = VRN_INTEGER_TYPE;
        v->sval = static_cast<int32_t>(word_value(it));
        return v;
    case STRING:
        v->type = VRN_OCTET_PRIM_TYPE;
        *octets = text_value(it);
        failure = "vrn_mib_get: vrn_make_octet_from_text() failed (1)\n";
        break;
    case RAW:
        v->type = VRN_OCTET_PRIM_TYPE;
        *octets = vrn_make_octetstring(item_value(&it), it.cur_len);
        failure = "vrn_mib_get: vrn_make_octetstring() failed (2)\n";
        break;
    case OID:
        v->type = VRN_OBJECT_ID_TYPE;
        *octets = text_value(it);
        break;
    default:
        v->type = VRN_NULL_TYPE;
        return v;
    }
    if (!*octets) {
        if (failure) log_printf(stderr, "%s", failure);
        vrn_free_value(v);
        return nullptr;
    }
    return v;
}

int get_mib_value(const vrn_oid *oid, vrn_value **value) {
    found_obj obj;
    int itemnum = -1;
    vrn_value *v = nullptr;
    if (find_mib_obj(oid, &obj, &itemnum) == 0) {
        v = vrn_mib_get(obj.get(), itemnum);
    } else {
        v = mib_revision_value(oid);
    }
    if (!v) return -1;
    *value = v;
    return 0;
}

int getnext_mib_value(const vrn_oid *oid, vrn_value **value, vrn_oid **next) {
    found_obj obj;
    int itemnum = -1;
    vrn_oid *found = nullptr;
    vrn_value *v = nullptr;
    if (find_next_mib_obj(oid, &obj, &itemnum, &found) == 0) {
        v = vrn_mib_get(obj.get(), itemnum);
    } else {
        v = is_there_next_mib_revision_or_condition(oid, &found);
    }
    if (!v) {
        vrn_free_oid(found);
        return -1;
    }
    *value = v;
    *next = found;
    return 0;
}
