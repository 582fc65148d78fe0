#include "extension/reply.h"

#include <algorithm>

namespace ext {

namespace {
constexpr uint32_t ENTERPRISE_PREFIX[] = {1, 3, 6, 1, 4, 1, 32473};
}

oid_vec group_root(uint32_t group) {
    oid_vec root(std::begin(ENTERPRISE_PREFIX), std::end(ENTERPRISE_PREFIX));
    root.push_back(group);
    return root;
}

int oid_compare(const oid_vec &a, const oid_vec &b) {
    auto r = std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

bool oid_has_prefix(const oid_vec &oid, const oid_vec &prefix) {
    return oid.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

bool reply_fits(const peer_request &req, const peer_reply &reply) {
    if (reply.value_type == EXT_VAL_ERROR) return true;
    // Every GETNEXT answer fits: one that does not come after the request
    // is still its answer, and ends the walk of that subtree.
    if (req.kind == EXT_KIND_GETNEXT) return true;
    return reply.oid == req.oid;
}

bool oid_value_encodable(const oid_vec &value) {
    // The first two sub-identifiers are encoded as one sub-identifier,
    // 40 * first + second: the first is 0, 1 or 2, under 0 or 1 the second
    // is below 40, and the sum fits 32 bits.
    if (value.size() < 2 || value[0] > 2) return false;
    return value[0] == 2 ? value[1] <= UINT32_MAX - 80 : value[1] < 40;
}

std::optional<answer_value> reply_value(const peer_reply &reply) {
    answer_value v;
    switch (reply.value_type) {
    case EXT_VAL_INTEGER:
    case EXT_VAL_COUNTER:
        v.type = reply.value_type == EXT_VAL_COUNTER ? answer_value::COUNTER : answer_value::INTEGER;
        v.integer = reply.integer;
        return v;
    case EXT_VAL_OCTETS:
        v.type = answer_value::OCTETS;
        v.octets = reply.data;
        return v;
    case EXT_VAL_OID:
        v.type = answer_value::OBJECT_ID;
        v.objid = bytes_to_words(reply.data);
        if (!oid_value_encodable(v.objid)) return std::nullopt;
        return v;
    default:
        return std::nullopt;
    }
}

}  // namespace ext
