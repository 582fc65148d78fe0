// The request dispatcher of the receiver thread: GET and GETNEXT answered
// from the registry files, SET checked and carried out with the owning
// agent, and one reply datagram for each request.
#include "peer/request.h"

#include <cstdio>

#include "common/vrnoid.h"
#include "ext_datagram.h"
#include "peer/ext/datagram.h"
#include "peer/mib/mibget.h"
#include "peer/oidvalue.h"
#include "peer/set.h"

namespace {

// Sub-identifier 8 (position 7): the MIB group.
constexpr int GROUP_AT = 7;
// An OID value goes out as 4-byte words in the data field.
constexpr int MAX_OID_VALUE = EXT_MAX_DATA / 4;

// The value record of the request being served, kept until the next one.
vrn_value *request_value = nullptr;

int error_reply() {
    ext_reply(nullptr, 0, EXT_VAL_ERROR, 0, nullptr, 0);
    return 0;
}

// Answers for `oid` with a value record. What the datagram cannot carry
// whole (an identifier or value too long, a type it has no form for) gets
// the error reply rather than a cut answer.
int reply_by_value(const vrn_oid *oid, const vrn_value *v) {
    if (oid->len > EXT_MAX_OID) return error_reply();
    const uint32_t len = static_cast<uint32_t>(oid->len);
    switch (v->type) {
    case VRN_COUNTER_TYPE:
        ext_reply(oid->ids, len, EXT_VAL_COUNTER, static_cast<int32_t>(v->uval), nullptr, 4);
        return 1;
    case VRN_INTEGER_TYPE:
        ext_reply(oid->ids, len, EXT_VAL_INTEGER, v->sval, nullptr, 4);
        return 1;
    case VRN_OCTET_PRIM_TYPE:
        if (!v->octets || v->octets->len > EXT_MAX_DATA) return error_reply();
        ext_reply(oid->ids, len, EXT_VAL_OCTETS, 0, v->octets->bytes, static_cast<uint32_t>(v->octets->len));
        return 1;
    case VRN_OBJECT_ID_TYPE: {
        // The text is NUL-terminated (a copy of the item's text).
        auto value = v->octets ? oid_value_of_text(reinterpret_cast<const char *>(v->octets->bytes), MAX_OID_VALUE)
                               : std::nullopt;
        if (!value) return error_reply();
        // The words as they lie in memory: little-endian, as the datagram wants.
        ext_reply(oid->ids, len, EXT_VAL_OID, 0, reinterpret_cast<const unsigned char *>(value->data()),
                  4 * static_cast<uint32_t>(value->size()));
        return 1;
    }
    default:
        return error_reply();
    }
}

// Answers with the request's own OID, value and data_len, as the value type
// `asn_type` says.
int echo(const uint32_t *oid, uint32_t oid_len, int asn_type, int32_t integer, const unsigned char *data,
         uint32_t data_len) {
    switch (asn_type) {
    case VRN_INTEGER_TYPE:
        ext_reply(oid, oid_len, EXT_VAL_INTEGER, integer, nullptr, data_len);
        return 1;
    case VRN_COUNTER_TYPE:
        ext_reply(oid, oid_len, EXT_VAL_COUNTER, integer, nullptr, data_len);
        return 1;
    case VRN_OCTET_PRIM_TYPE:
        ext_reply(oid, oid_len, EXT_VAL_OCTETS, 0, data, data_len);
        return 1;
    case VRN_OBJECT_ID_TYPE:
        ext_reply(oid, oid_len, EXT_VAL_OID, 0, data, data_len);
        return 1;
    default:
        std::printf("RequestReceived: unrecognized oid type %d\n", asn_type);
        std::fflush(stdout);
        return error_reply();
    }
}

int answer_get(const vrn_oid *req) {
    if (get_mib_value(req, &request_value) != 0) return error_reply();
    return reply_by_value(req, request_value);
}

int answer_getnext(const vrn_oid *req) {
    vrn_oid *next = nullptr;
    if (getnext_mib_value(req, &request_value, &next) != 0) return error_reply();
    // A request inside a group gets nothing from another group. An answer
    // at or before the request (an object file whose name was damaged)
    // would make a walk ask the same again for ever.
    bool other_group = req->len > GROUP_AT + 1 && next->ids[GROUP_AT] != req->ids[GROUP_AT];
    bool advances = vrn_oid_compare(next, req) > 0;
    int r = other_group || !advances ? error_reply() : reply_by_value(next, request_value);
    vrn_free_oid(next);
    return r;
}

}  // namespace

int RequestReceived(const uint32_t *oid, uint32_t oid_len, uint32_t kind, int32_t integer,
                    const unsigned char *data, uint32_t data_len) {
    vrn_free_value(request_value);
    request_value = nullptr;
    vrn_oid *req = oid_len <= EXT_MAX_OID ? vrn_make_oid(oid, static_cast<int>(oid_len)) : nullptr;
    if (!req) return error_reply();

    int r = 0;
    switch (kind) {
    case EXT_KIND_GET:
        r = answer_get(req);
        break;
    case EXT_KIND_GETNEXT:
        r = answer_getnext(req);
        break;
    case EXT_KIND_SET: {
        int asn_type = 0;
        if (do_set_validate(req, integer, data, data_len, &asn_type) != 0 || commit_pending_sets(0) != 0)
            r = error_reply();
        else
            r = echo(oid, oid_len, asn_type, integer, data, data_len);
        break;
    }
    case EXT_KIND_DISCARD:
        commit_pending_sets(1);
        r = echo(oid, oid_len, VRN_INTEGER_TYPE, 0, data, data_len);
        break;
    default:
        r = echo(oid, oid_len, VRN_INTEGER_TYPE, 0, data, data_len);
        break;
    }
    vrn_free_oid(req);
    return r;
}
