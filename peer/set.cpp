// Phase 1 and phase 2 of a SET, each sent to the owning agent and answered
// by it within the 10 seconds of the answer wait.
#include "peer/set.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agentmsg.h"
#include "common/log.h"
#include "common/queue.h"
#include "ext_datagram.h"
#include "family.h"
#include "mailpayload.h"
#include "peer/mailbox.h"
#include "peer/mib/mibfind.h"

namespace {

queue_t pending_sets = nullptr;

// Value type of each item type, by type code.
constexpr uint16_t value_types[] = {
    VRN_COUNTER_TYPE,     // UNSIGNED
    VRN_INTEGER_TYPE,     // SIGNED
    VRN_OCTET_PRIM_TYPE,  // STRING
    VRN_OCTET_PRIM_TYPE,  // RAW
    VRN_OBJECT_ID_TYPE,   // OID
};

set_request *request_of(mail_msg *msg) { return reinterpret_cast<set_request *>(msg->payload); }

// Whether an item of `item_type` takes a value the manager sent as
// `value_type`. An UNSIGNED item is answered as a Counter and defined as an
// INTEGER: a manager may send either, or a Gauge32. A request that states
// no type has its value taken as the item's type says.
bool takes_value_type(int item_type, uint32_t value_type) {
    if (value_type == EXT_VAL_ERROR) return true;
    switch (item_type) {
    case UNSIGNED: return value_type == EXT_VAL_INTEGER || value_type == EXT_VAL_COUNTER;
    case SIGNED: return value_type == EXT_VAL_INTEGER;
    case STRING:
    case RAW: return value_type == EXT_VAL_OCTETS;
    case OID: return value_type == EXT_VAL_OID;
    default: return false;
    }
}

// A phase-1 C_SET for item `itemnum` of `obj` with `len` value bytes.
mail_msg *make_set(const mib_obj *obj, int itemnum, const unsigned char *value, int len, bool cut_string) {
    int count = SET_COUNT_BASE + len;
    auto *msg = static_cast<mail_msg *>(std::calloc(1, static_cast<size_t>(count)));
    if (!msg) return nullptr;
    set_request *r = request_of(msg);
    r->owner = obj->mbox;
    std::memcpy(r->obj_name, obj->name, sizeof r->obj_name - 1);
    r->phase = SET_PHASE_TEST;
    r->size = static_cast<uint32_t>(count);
    r->item_index = itemnum;
    r->value_len = len;
    unsigned char *dst = set_value(r);
    std::memcpy(dst, value, static_cast<size_t>(len));
    // A text cut to the item's size keeps its NUL within that size.
    if (cut_string && len > 0) dst[len - 1] = '\0';
    return msg;
}

// Sends phase 1 for item `itemnum` of `obj` to its owner and keeps the
// request in pending_sets when the owner accepts: 0, else -1.
int send_test(const mib_obj *obj, int itemnum, int32_t intval, const unsigned char *data, uint32_t data_len) {
    // Mailbox 1 is our own mail loop, and no mailbox lies below it: a file
    // naming either has no agent to ask.
    if (obj->mbox <= PEER_MAIN_MBOX) {
        log_printf(stderr, "do_set_validate: %.*s names no agent (owner %d)\n", OBJ_NAME_LEN, obj->name, obj->mbox);
        return -1;
    }
    const mib_item &it = obj_items(obj)[itemnum];
    bool number = it.type == UNSIGNED || it.type == SIGNED;
    const unsigned char *value = number ? reinterpret_cast<const unsigned char *>(&intval) : data;
    // Never more than the item holds, nor than there is of the value.
    uint32_t len = std::min<uint32_t>(data_len, number ? sizeof intval : static_cast<uint32_t>(EXT_MAX_DATA));
    bool cut = len > it.max_size;
    if (cut) len = it.max_size;
    mail_msg *msg = make_set(obj, itemnum, value, static_cast<int>(len), cut && it.type == STRING);
    if (!msg) return -1;
    if (peer_send_msg(obj->mbox, C_SET, msg, SET_COUNT_BASE + static_cast<int>(len), VRN_WAIT, my_pid) != 0 ||
        !queue_insert(&pending_sets, msg, Q_TAIL)) {
        std::free(msg);
        return -1;
    }
    return 0;
}

}  // namespace

int do_set_validate(const vrn_oid *oid, int32_t intval, const unsigned char *data, uint32_t data_len,
                    uint32_t value_type, int *asn_type) {
    if constexpr (!FAMILY_IS_SERVER)
        std::printf("do_set_validate: data_size = %u, intval=%ld, data=%lu\n", data_len, static_cast<long>(intval),
                    reinterpret_cast<unsigned long>(data));
    mib_obj *obj = nullptr;
    int itemnum = -1;
    if (get_mib_obj(oid, &obj, &itemnum) != 0) {
        if constexpr (!FAMILY_IS_SERVER) std::printf("do_set_validate: get_mib_obj failed\n");
        std::fflush(stdout);
        return -1;
    }
    if constexpr (!FAMILY_IS_SERVER) std::printf("do_set_validate: get_mib_obj succeed! itemnum = %d\n", itemnum);
    const mib_item &it = obj_items(obj)[itemnum];
    int result = -1;
    if (it.state == DISABLED || it.access == RD) {
        if constexpr (!FAMILY_IS_SERVER)
            std::printf("do_set_validate: bad state (%d) and/or access mode (%d)!\n", it.state, it.access);
    } else if (it.type >= std::size(value_types)) {
        log_printf(stderr, "Unrecognized info->type: %d\n", it.type);
    } else {
        *asn_type = value_types[it.type];
        result = takes_value_type(it.type, value_type) ? send_test(obj, itemnum, intval, data, data_len)
                                                       : SET_WRONG_TYPE;
    }
    std::fflush(stdout);
    std::free(obj);
    return result;
}

int commit_pending_sets(int discard) {
    int result = 0;
    while (auto *msg = static_cast<mail_msg *>(queue_remove(&pending_sets, Q_HEAD))) {
        if (!discard) {
            set_request *r = request_of(msg);
            r->phase = SET_PHASE_COMMIT;
            if (peer_send_msg(r->owner, C_SET, msg, static_cast<int>(r->size), VRN_WAIT, my_pid) != 0) result = -1;
        }
        std::free(msg);
    }
    return result;
}
