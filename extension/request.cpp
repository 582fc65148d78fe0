/*
 * Builds the peer_request for each kind of question put to a Peer Manager and leaves the sending
 * to the caller. A SET takes two steps: check_set_value has to pass first, because set_request
 * copies the value without looking at its length. Each builder fills the fields its kind needs and
 * leaves the others at peer_request's defaults.
 */
#include "extension/request.h"

#include <algorithm>

#include "extension/reply.h"

namespace ext {

namespace {
constexpr size_t MAX_OID_VALUE = MAX_DATA / 4;  // sub-identifiers of an OID value
}

set_check check_set_value(const snmp_set_value &value) {
    switch (value.type) {
    case snmp_set_value::INTEGER:
    case snmp_set_value::UNSIGNED:
        return set_check::OK;
    case snmp_set_value::OCTETS:
        return value.octets.size() <= MAX_DATA ? set_check::OK : set_check::WRONG_LENGTH;
    case snmp_set_value::OBJECT_ID:
        return value.objid.size() <= MAX_OID_VALUE ? set_check::OK : set_check::WRONG_LENGTH;
    default:
        return set_check::WRONG_TYPE;
    }
}

peer_request get_request(const oid_vec &oid) {
    peer_request r;
    r.kind = EXT_KIND_GET;
    r.oid = oid;
    return r;
}

peer_request getnext_request(const oid_vec &oid, const oid_vec &root) {
    peer_request r;
    r.kind = EXT_KIND_GETNEXT;
    // With the root at 1.3.6.1.4.1.32473.5, an `oid` of 1.3.6.1.4.1.32473.4.9 sorts before it and
    // asks from the root; the root itself compares equal and is sent as it is.
    if (oid_compare(oid, root) < 0) r.oid = root;
    else r.oid.assign(oid.begin(), oid.begin() + static_cast<long>(std::min(oid.size(), MAX_OID)));
    return r;
}

peer_request set_request(const oid_vec &oid, const snmp_set_value &value) {
    peer_request r;
    r.kind = EXT_KIND_SET;
    r.oid = oid;
    switch (value.type) {
    case snmp_set_value::INTEGER:
    case snmp_set_value::UNSIGNED:
        // An UNSIGNED 4294967295 goes out as -1, the same 32 bits; `value_type` tells the two
        // readings apart.
        r.integer = static_cast<int32_t>(static_cast<uint32_t>(value.number));
        r.data_len = 4;
        r.value_type = value.type == snmp_set_value::INTEGER ? EXT_VAL_INTEGER : EXT_VAL_COUNTER;
        break;
    case snmp_set_value::OCTETS:
        r.data = value.octets;
        r.data_len = static_cast<uint32_t>(r.data.size());
        r.value_type = EXT_VAL_OCTETS;
        break;
    case snmp_set_value::OBJECT_ID:
        r.data = words_to_bytes(value.objid);
        r.data_len = static_cast<uint32_t>(r.data.size());
        r.value_type = EXT_VAL_OID;
        break;
    case snmp_set_value::OTHER:
        break;
    }
    return r;
}

peer_request discard_request(const oid_vec &oid) {
    peer_request r;
    r.kind = EXT_KIND_DISCARD;
    r.oid.assign(oid.begin(), oid.begin() + static_cast<long>(std::min(oid.size(), MAX_OID)));
    return r;
}

}  // namespace ext
