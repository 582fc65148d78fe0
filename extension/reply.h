// How a Peer Manager's reply answers the request in flight.
#pragma once

#include <optional>

#include "extension/wire.h"

namespace ext {

// The subtree of MIB group `group`: 1.3.6.1.4.1.32473.group.
oid_vec group_root(uint32_t group);

// Lexicographic order of object identifiers, sub-identifiers unsigned.
int oid_compare(const oid_vec &a, const oid_vec &b);
bool oid_has_prefix(const oid_vec &oid, const oid_vec &prefix);

// Whether `reply` can be the answer to `req`. Replies carry no request
// identifier, so this is the only check that a reply belongs to the request:
// an error reply and a GETNEXT answer fit any request of their kind; every
// other answer must name the requested OID.
bool reply_fits(const peer_request &req, const peer_reply &reply);

// A value as SNMP carries it.
struct answer_value {
    enum value_kind { INTEGER, COUNTER, OCTETS, OBJECT_ID } type = INTEGER;
    int32_t integer = 0;  // INTEGER; COUNTER as its unsigned bits
    byte_vec octets;         // OCTETS
    oid_vec objid;            // OBJECT_ID
};

// Whether SNMP can encode `value` as an OBJECT IDENTIFIER: at least two
// sub-identifiers, whose first two form one number.
bool oid_value_encodable(const oid_vec &value);

// The value a reply gives; nothing for the error reply, an unknown type or
// an OBJECT IDENTIFIER SNMP cannot encode.
std::optional<answer_value> reply_value(const peer_reply &reply);

}  // namespace ext
