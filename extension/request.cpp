#include "extension/request.h"

#include <algorithm>

#include "extension/reply.h"

namespace ext {

namespace {
constexpr size_t MAX_OID_VALUE = MAX_DATA / 4;  // sub-identifiers of an OID value
}

SetCheck check_set_value(const SetValue &value) {
    switch (value.type) {
    case SetValue::INTEGER:
    case SetValue::UNSIGNED:
        return SetCheck::OK;
    case SetValue::OCTETS:
        return value.octets.size() <= MAX_DATA ? SetCheck::OK : SetCheck::WRONG_LENGTH;
    case SetValue::OBJECT_ID:
        return value.objid.size() <= MAX_OID_VALUE ? SetCheck::OK : SetCheck::WRONG_LENGTH;
    default:
        return SetCheck::WRONG_TYPE;
    }
}

Request get_request(const Oid &oid) {
    Request r;
    r.kind = EXT_KIND_GET;
    r.oid = oid;
    return r;
}

Request getnext_request(const Oid &oid, const Oid &root) {
    Request r;
    r.kind = EXT_KIND_GETNEXT;
    if (oid_compare(oid, root) < 0) r.oid = root;
    else r.oid.assign(oid.begin(), oid.begin() + static_cast<long>(std::min(oid.size(), MAX_OID)));
    return r;
}

Request set_request(const Oid &oid, const SetValue &value) {
    Request r;
    r.kind = EXT_KIND_SET;
    r.oid = oid;
    switch (value.type) {
    case SetValue::INTEGER:
    case SetValue::UNSIGNED:
        r.integer = static_cast<int32_t>(static_cast<uint32_t>(value.number));
        r.data_len = 4;
        r.value_type = value.type == SetValue::INTEGER ? EXT_VAL_INTEGER : EXT_VAL_COUNTER;
        break;
    case SetValue::OCTETS:
        r.data = value.octets;
        r.data_len = static_cast<uint32_t>(r.data.size());
        r.value_type = EXT_VAL_OCTETS;
        break;
    case SetValue::OBJECT_ID:
        r.data = words_to_bytes(value.objid);
        r.data_len = static_cast<uint32_t>(r.data.size());
        r.value_type = EXT_VAL_OID;
        break;
    case SetValue::OTHER:
        break;
    }
    return r;
}

Request discard_request(const Oid &oid) {
    Request r;
    r.kind = EXT_KIND_DISCARD;
    r.oid.assign(oid.begin(), oid.begin() + static_cast<long>(std::min(oid.size(), MAX_OID)));
    return r;
}

}  // namespace ext
