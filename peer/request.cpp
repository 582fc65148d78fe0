// The request dispatcher of the receiver thread: GET and GETNEXT answered
// from the registry files, SET checked and carried out with the owning
// agent, and one reply datagram for each request.
#include "peer/request.h"

#include <cstdio>
#include <optional>
#include <vector>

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

// The error reply; `why` tells a failed SET's cause (EXT_SET_*).
int error_reply(int32_t why = EXT_SET_FAILED) {
    ext_reply(nullptr, 0, EXT_VAL_ERROR, why, nullptr, 0);
    return 0;
}

// The reply for `oid` with a value record, or nothing when the datagram
// cannot carry it whole (an identifier or value too long, a type it has no
// form for, an OID value snmpd could not encode).
struct value_reply {
    int value_type;
    int32_t integer;
    const unsigned char *data;
    uint32_t data_len;
    std::optional<std::vector<uint32_t>> oid_words;
};

std::optional<value_reply> reply_for(const vrn_oid *oid, const vrn_value *v) {
    if (oid->len > EXT_MAX_OID) return std::nullopt;
    switch (v->type) {
    case VRN_COUNTER_TYPE:
        return value_reply{EXT_VAL_COUNTER, static_cast<int32_t>(v->uval), nullptr, 4, std::nullopt};
    case VRN_INTEGER_TYPE:
        return value_reply{EXT_VAL_INTEGER, v->sval, nullptr, 4, std::nullopt};
    case VRN_OCTET_PRIM_TYPE:
        if (!v->octets || v->octets->len > EXT_MAX_DATA) return std::nullopt;
        return value_reply{EXT_VAL_OCTETS, 0, v->octets->bytes, static_cast<uint32_t>(v->octets->len), std::nullopt};
    case VRN_OBJECT_ID_TYPE: {
        // The text is NUL-terminated (a copy of the item's text).
        auto words = v->octets ? oid_value_of_text(reinterpret_cast<const char *>(v->octets->bytes), MAX_OID_VALUE)
                               : std::nullopt;
        if (!words) return std::nullopt;
        return value_reply{EXT_VAL_OID, 0, nullptr, 0, std::move(words)};
    }
    default:
        return std::nullopt;
    }
}

// Sends the reply `r` for `oid`.
int send_reply(const vrn_oid *oid, const value_reply &r) {
    const uint32_t len = static_cast<uint32_t>(oid->len);
    if (r.oid_words) {
        // The words as they lie in memory: little-endian, as the datagram wants.
        ext_reply(oid->ids, len, EXT_VAL_OID, 0, reinterpret_cast<const unsigned char *>(r.oid_words->data()),
                  4 * static_cast<uint32_t>(r.oid_words->size()));
    } else {
        ext_reply(oid->ids, len, r.value_type, r.integer, r.data, r.data_len);
    }
    return 1;
}

// Answers for `oid` with a value record; what cannot go out whole gets
// the error reply rather than a cut answer.
int reply_by_value(const vrn_oid *oid, const vrn_value *v) {
    auto r = reply_for(oid, v);
    if (!r) return error_reply();
    return send_reply(oid, *r);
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

// How many objects a GETNEXT passes over whose value cannot go out, before
// it gives up with the error reply (the module then ends the subtree).
constexpr int MAX_SKIPPED = 1000;

int answer_getnext(const vrn_oid *req) {
    vrn_oid *at = vrn_copy_oid(req);
    for (int skipped = 0; at && skipped <= MAX_SKIPPED; ++skipped) {
        vrn_oid *next = nullptr;
        vrn_free_value(request_value);
        request_value = nullptr;
        if (getnext_mib_value(at, &request_value, &next) != 0) break;
        // A request inside a group gets nothing from another group. An
        // answer at or before the request (an object file whose name was
        // damaged) would make a walk ask the same again for ever.
        bool other_group = req->len > GROUP_AT + 1 && next->ids[GROUP_AT] != req->ids[GROUP_AT];
        bool advances = vrn_oid_compare(next, at) > 0;
        if (other_group || !advances) {
            vrn_free_oid(next);
            break;
        }
        if (auto reply = reply_for(next, request_value)) {
            int r = send_reply(next, *reply);
            vrn_free_oid(next);
            vrn_free_oid(at);
            return r;
        }
        // This object's value cannot go out: the walk goes on after it.
        vrn_free_oid(at);
        at = next;
    }
    vrn_free_oid(at);
    return error_reply();
}

}  // namespace

int RequestReceived(const uint32_t *oid, uint32_t oid_len, uint32_t kind, int32_t integer,
                    const unsigned char *data, uint32_t data_len, uint32_t value_type) {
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
        const int checked = do_set_validate(req, integer, data, data_len, value_type, &asn_type);
        if (checked == SET_WRONG_TYPE)
            r = error_reply(EXT_SET_WRONG_TYPE);
        else if (checked != 0 || commit_pending_sets(0) != 0)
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
